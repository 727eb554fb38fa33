// The one way a layer of the engine reports how an operation went: an enum of
// outcomes, value 0 (kOk) meaning success, and a message for the user. Each layer has
// its own enum and a function OutcomeText(enum) giving each outcome's plain text, in
// the manner of libmpg123's error codes and mpg123_plain_strerror; the message may be
// more precise than that text ("No such file or directory" rather than "cannot be
// read").
#pragma once

#include <string>
#include <utility>

namespace pulsegrid {

template <typename Outcome>
struct Result {
    Outcome outcome{};    // value 0, kOk, unless something went wrong
    std::string message;  // empty for kOk

    bool ok() const { return outcome == Outcome{}; }
};

// A failed result whose message is `message`, or the outcome's own text when that is
// empty.
template <typename Outcome>
Result<Outcome> Failure(Outcome outcome, std::string message = {}) {
    if (message.empty())
        message = OutcomeText(outcome);
    return {outcome, std::move(message)};
}

}  // namespace pulsegrid
