// Every conversion of the tempo texts, with what each promises checked: list texts are
// always well formed, a list text survives the trip through the tag and back, "Make
// Half" then "Make Double" returns the tempo within rounding, typed entries and stored
// tag texts mean the tempo they spell. The input is the text; floats come from its
// bytes and from reading it as a number.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "scan/bpm_text.h"

namespace {

using namespace pulsegrid;
using fuzz::IsListText;

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string WithoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "" : std::string(digits.substr(first));
}

// The list text's digits without the point and leading zeros: its value in hundredths,
// exactly, whatever its length.
std::string Hundredths(std::string_view listText) {
    std::string digits(listText);
    digits.erase(digits.size() - 3, 1);
    return WithoutLeadingZeros(digits);
}

void CheckFormat(float value, bool useFractions) {
    const std::string text = FormatBpmText(value, useFractions);
    FUZZ_CHECK(IsListText(text), "FormatBpmText gave '" + text + "'");
    if (!(value > 0.0f) || !std::isfinite(value)) {
        FUZZ_CHECK(text == "000.00", "no tempo gave '" + text + "'");
        return;
    }
    const double shown = std::strtod(text.c_str(), nullptr);
    if (useFractions) {
        // Rounded to two decimals as printf rounds the float's exact value.
        FUZZ_CHECK(std::fabs(shown - value) <= 0.005 + std::fabs(value) * 1e-15,
                   "'" + text + "' for " + std::to_string(value));
    } else {
        FUZZ_CHECK(text.substr(text.size() - 3) == ".00", "fractions shown when off");
        const std::string withFractions = FormatBpmText(value, true);
        FUZZ_CHECK(
            withFractions.substr(0, withFractions.size() - 3) == text.substr(0, text.size() - 3),
            "the integer part depends on the fractions option");
    }
    FUZZ_CHECK(IsPositiveBpmText(text) == (Hundredths(text) != ""),
               "IsPositiveBpmText wrong for '" + text + "'");

    // Stored in a tag, with or without dots, and read back: the same list text.
    for (bool dots : {false, true}) {
        const std::string tag = TagBpmText(text, dots);
        const std::string back = BpmTextFromTag(tag);
        FUZZ_CHECK(back == text,
                   "'" + text + "' stored as '" + tag + "' reads back as '" + back + "'");
    }

    // Half then double: the same tempo within the rounding of the two texts.
    if (useFractions && value < 1e5f) {
        const std::string half = ScaleBpmText(text, kMakeHalfFactor, true);
        const std::string again = ScaleBpmText(half, kMakeDoubleFactor, true);
        FUZZ_CHECK(IsListText(half) && IsListText(again), "a scaled text is not a list text");
        const double error = std::fabs(std::strtod(again.c_str(), nullptr) - shown);
        FUZZ_CHECK(error <= 0.0101 + shown * 1e-6,
                   "'" + text + "' halved is '" + half + "', doubled again '" + again + "'");
    }
}

void CheckText(std::string_view text) {
    for (bool useFractions : {false, true}) {
        for (float factor : {kMakeHalfFactor, kMakeDoubleFactor}) {
            const std::string scaled = ScaleBpmText(text, factor, useFractions);
            FUZZ_CHECK(IsListText(scaled), "ScaleBpmText gave '" + scaled + "'");
        }

        const std::optional<std::string> manual = ParseManualBpm(text, useFractions);
        const bool accepted = AllDigits(text) && text.size() >= 2 && text.size() <= 5;
        FUZZ_CHECK(manual.has_value() == accepted, "ParseManualBpm accepted wrongly");
        if (manual) {
            FUZZ_CHECK(IsListText(*manual), "ParseManualBpm gave '" + *manual + "'");
            // 2 or 3 digits are whole BPM, 4 or 5 digits hundredths.
            std::string hundredths(text);
            if (text.size() <= 3)
                hundredths += "00";
            if (!useFractions)
                hundredths.replace(hundredths.size() - 2, 2, "00");
            FUZZ_CHECK(Hundredths(*manual) == WithoutLeadingZeros(hundredths),
                       "entry '" + std::string(text) + "' gave '" + *manual + "'");
        }
    }

    const std::string padded = PadBpmDigits(text);
    FUZZ_CHECK(padded.size() == std::max<size_t>(5, text.size()) &&
                   padded.substr(padded.size() - text.size()) == text &&
                   padded.find_first_not_of('0') >= padded.size() - text.size(),
               "PadBpmDigits gave '" + padded + "'");
    for (bool dots : {false, true}) {
        const std::string tag = TagBpmText(text, dots);
        FUZZ_CHECK(tag.size() >= 5 && (dots || tag.find('.') == std::string::npos),
                   "TagBpmText gave '" + tag + "'");
    }

    // A stored tag text: nothing, or the list text of the tempo it spells.
    const std::string read = BpmTextFromTag(text);
    FUZZ_CHECK(read.empty() || IsListText(read), "BpmTextFromTag gave '" + read + "'");
    std::string_view core = text;
    const auto blank = [](char c) {
        return c == '\0' || std::isspace(static_cast<unsigned char>(c));
    };
    while (!core.empty() && blank(core.front()))
        core.remove_prefix(1);
    while (!core.empty() && blank(core.back()))
        core.remove_suffix(1);
    if (AllDigits(core)) {
        FUZZ_CHECK(!read.empty(), "digits '" + std::string(core) + "' are not read as a tempo");
        const std::string expected = core.size() <= 3
                                         ? WithoutLeadingZeros(std::string(core) + "00")
                                         : WithoutLeadingZeros(core);
        FUZZ_CHECK(Hundredths(read) == expected,
                   "tag text '" + std::string(core) + "' read as '" + read + "'");
    } else if (!read.empty()) {
        const double spelled = std::strtod(std::string(core).c_str(), nullptr);
        FUZZ_CHECK(core.find('.') != std::string_view::npos && std::isfinite(spelled),
                   "'" + std::string(core) + "' is not a tempo but read as '" + read + "'");
        const double shown = std::strtod(read.c_str(), nullptr);
        FUZZ_CHECK(std::fabs(shown - spelled) <= 0.005 + spelled * 1e-15,
                   "tag text '" + std::string(core) + "' read as '" + read + "'");
    }
    if (!read.empty() && Hundredths(read).size() <= 15)
        FUZZ_CHECK(BpmTextFromTag(read) == read, "a list text read as a tag changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckText(text);

    float values[3] = {std::strtof(std::string(text).c_str(), nullptr), 0.0f, 0.0f};
    std::memcpy(&values[1], data, std::min<size_t>(size, 4));
    if (size > 4)
        std::memcpy(&values[2], data + 4, std::min<size_t>(size - 4, 4));
    for (float value : values) {
        CheckFormat(value, true);
        CheckFormat(value, false);
    }
    return 0;
}
