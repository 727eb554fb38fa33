/*
 * Checks that HasMp3Name accepts a name exactly when its last three characters spell mp3 in any
 * case, dot or no dot.
 */
#include "scan/mp3_name.h"

#include <gtest/gtest.h>

namespace pulsegrid {
namespace {

TEST(HasMp3Name, LooksOnlyAtTheLastThreeCharactersInAnyCase) {
    for (const char* name : {"a.mp3", "c.MP3", "Song.Mp3", ".mp3", "mp3", "xmp3", "/m/x.mP3"})
        EXPECT_TRUE(HasMp3Name(name)) << name;
    for (const char* name : {"", "p3", "song.mp3.bak", "song.mp2", "song.mp4", "mp3/x"})
        EXPECT_FALSE(HasMp3Name(name)) << name;
}

}  // namespace
}  // namespace pulsegrid
