/*
 * Converts tempos between the float a scan returns, the fixed list text and the text of a TBPM
 * tag. Every list text comes from Join, which pads the integer part to three digits and adds a
 * point and two fraction digits, or "00" when fractions are off. Scaling and tag parsing both go
 * back through that formatting.
 */
#include "scan/bpm_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pulsegrid {

namespace {

std::string PadLeft(std::string text, size_t width) {
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// Empty text is not all digits; the unsigned char cast keeps isdigit defined for high bytes.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string WithoutPoints(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '.')
            out += c;
    }
    return out;
}

std::string Join(std::string integer, std::string_view fraction, bool useFractions) {
    return PadLeft(std::move(integer), 3) + '.' + (useFractions ? std::string(fraction) : "00");
}

}  // namespace

std::string FormatBpmText(float value, bool useFractions) {
    // The negated comparison also sends NaN here.
    if (!(value > 0.0f) || !std::isfinite(value))
        return "000.00";
    char buf[64];
    // Rounds to two decimals first: 129.166 gives "129.17", and 85.5 gives "85.50", which Join
    // pads to "085.50".
    std::snprintf(buf, sizeof buf, "%3.2f", static_cast<double>(value));
    std::string_view text(buf);
    const size_t point = text.find('.');
    return Join(std::string(text.substr(0, point)), text.substr(text.size() - 2), useFractions);
}

std::string ScaleBpmText(std::string_view text, float factor, bool useFractions) {
    const std::string digits = WithoutPoints(text);
    // strtod stops at the first non-digit. Example: "129.17" reads as 12917, and times 0.02 gives
    // 258.34.
    const double hundredths = std::strtod(digits.c_str(), nullptr);
    const float product = static_cast<float>(hundredths * factor);
    return FormatBpmText(product, useFractions);
}

std::optional<std::string> ParseManualBpm(std::string_view entry, bool useFractions) {
    if (!AllDigits(entry))
        return std::nullopt;
    // Examples: "85" gives "085.00", "8550" gives "085.50" and "12917" gives "129.17".
    switch (entry.size()) {
        case 2:
        case 3:
            return Join(std::string(entry), "00", useFractions);
        case 4:
        case 5:
            return Join(std::string(entry.substr(0, entry.size() - 2)),
                        entry.substr(entry.size() - 2), useFractions);
        default:
            return std::nullopt;
    }
}

std::string PadBpmDigits(std::string_view text) {
    return PadLeft(std::string(text), 5);
}

std::string TagBpmText(std::string_view bpmText, bool dotsInTag) {
    // Example: "129.17" gives "12917" and "085.50" gives "08550"; with dots a six-character list
    // text stays as it is.
    return PadBpmDigits(dotsInTag ? std::string(bpmText) : WithoutPoints(bpmText));
}

std::string BpmTextFromTag(std::string_view tagText) {
    // NUL bytes are trimmed like spaces.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) || c == '\0'; };
    while (!tagText.empty() && isBlank(tagText.front()))
        tagText.remove_prefix(1);
    while (!tagText.empty() && isBlank(tagText.back()))
        tagText.remove_suffix(1);

    const size_t point = tagText.find('.');
    if (point != std::string_view::npos) {
        const std::string_view integer = tagText.substr(0, point);
        const std::string_view fraction = tagText.substr(point + 1);
        // Either side of the point may be empty, but not both: ".5" gives "000.50", while "." and
        // "1.2.3" give "".
        const bool wellFormed = (integer.empty() || AllDigits(integer)) &&
                                (fraction.empty() || AllDigits(fraction)) &&
                                !(integer.empty() && fraction.empty());
        if (!wellFormed)
            return "";
        const double value = std::strtod(std::string(tagText).c_str(), nullptr);
        // A digit string too long for a double overflows to infinity and is refused here.
        if (!std::isfinite(value))
            return "";
        // As many characters as the value needs: a long integer part must not be cut.
        std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, "%.2f", value)), '\0');
        std::snprintf(text.data(), text.size() + 1, "%.2f", value);
        const size_t p = text.find('.');
        return Join(text.substr(0, p), std::string_view(text).substr(p + 1), true);
    }
    if (!AllDigits(tagText))
        return "";
    if (tagText.size() <= 3)
        return Join(std::string(tagText), "00", true);

    // Hundredths: drop leading zeros of the integer part beyond the three shown.
    std::string integer(tagText.substr(0, tagText.size() - 2));
    const size_t firstNonZero = integer.find_first_not_of('0');
    // Example: "0012917" leaves "00129", stripped to "129", giving "129.17"; "000050" leaves an
    // empty integer part, padded back to give "000.50".
    integer = firstNonZero == std::string::npos ? "" : integer.substr(firstNonZero);
    return Join(integer, tagText.substr(tagText.size() - 2), true);
}

bool IsPositiveBpmText(std::string_view bpmText) {
    const size_t point = bpmText.find('.');
    // The point needs at least three digits before it and exactly two after: "085.50" passes, but
    // "85.50" and "085.5" do not.
    if (point == std::string_view::npos || point < 3 || bpmText.size() != point + 3)
        return false;
    const std::string_view integer = bpmText.substr(0, point);
    const std::string_view fraction = bpmText.substr(point + 1);
    if (!AllDigits(integer) || !AllDigits(fraction))
        return false;
    // Any nonzero digit makes the text positive, so "000.00" is not.
    return integer.find_first_not_of('0') != std::string_view::npos ||
           fraction.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace pulsegrid
