// The names that --files-from reads: from a file or standard input, one a line or,
// with --null, each ended by a NUL byte as `find -print0` writes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fileio/outcome.h"

namespace pulsegrid::cli {

enum class NameListOutcome {
    kOk = 0,
    kCannotOpen,  // the list file cannot be opened
    kReadError,   // reading it failed part way
};

const char* OutcomeText(NameListOutcome outcome);

using NameListStatus = Result<NameListOutcome>;

// Appends the names of `source` ("-" is standard input) to `names`, in their order.
// Empty names are passed over; a last name without its separator counts. Names are
// taken byte for byte: a newline-separated list cannot hold a name with a newline in
// it, a NUL-separated one can.
NameListStatus ReadNameList(const std::string& source, bool nulSeparated,
                            std::vector<std::string>& names);

// The same from a stream already open.
NameListStatus ReadNameList(std::FILE* stream, bool nulSeparated, std::vector<std::string>& names);

}  // namespace pulsegrid::cli
