// Shared set-up of the tag tests: one short untagged MP3 made once per suite, copied
// and tagged by mutagen (tests/tags/id3tool.py) as each test needs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fixtures.h"

namespace tagtest {

class TagFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // A copy of the untagged MP3 named `name` in this test's folder, tagged as `kind`
    // (see id3tool.py: v23, v24, v22, v1, both, none, ...).
    std::string MakeFile(const std::string& name, const std::string& kind);

    // What the independent reader sees: version, ID3v1 bytes, every frame.
    static std::string Dump(const std::string& path);
    // Every TBPM frame as "<encoding> <text>", one a line.
    static std::string TbpmFrames(const std::string& path);

    static const std::string& BareMp3();

    fixtures::TempDir dir_;

private:
    static std::unique_ptr<fixtures::TempDir> suiteDir_;
};

std::string IdTool(const std::string& args);

}  // namespace tagtest
