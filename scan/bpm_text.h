// The three forms of a tempo: the float BPM a scan returns, the list text shown in
// the BPM column ("129.17", "000.00" for none) and the tag text stored in TBPM
// ("12917", or "129.17" with dots).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pulsegrid {

// The list text of a tempo: at least three integer digits, a point, two fraction
// digits ("00" when useFractions is off; the integer part is then truncated, after
// rounding to two decimals). 0, negative and non-finite values give "000.00".
std::string FormatBpmText(float value, bool useFractions);

// Factor of the "Make Half" and "Make Double" corrections.
inline constexpr float kMakeHalfFactor = 0.005f;
inline constexpr float kMakeDoubleFactor = 0.02f;

// Rescales a list text: its digits read as hundredths of a BPM, times `factor`, kept
// in single precision. A text with no leading digits ("", "Scanning") gives "000.00".
std::string ScaleBpmText(std::string_view text, float factor, bool useFractions);

// The list text for a hand-typed entry of 2 to 5 digits ("129", "8550", "12917");
// nothing for any other length or for a text that is not all digits.
std::optional<std::string> ParseManualBpm(std::string_view entry, bool useFractions);

// Inserts '0' at the front until the text has five characters.
std::string PadBpmDigits(std::string_view text);

// The text stored in a TBPM frame for a list text: without its points unless
// dotsInTag, padded to five characters.
std::string TagBpmText(std::string_view bpmText, bool dotsInTag);

// The list text for a stored TBPM text. A text with a point is a decimal tempo
// ("128.5" -> "128.50"); up to three digits are whole BPM ("128" -> "128.00"); four
// or more digits are hundredths ("12917" -> "129.17", "120000" -> "1200.00").
// Surrounding blanks are ignored; anything else is not a tempo and gives "".
std::string BpmTextFromTag(std::string_view tagText);

// True when a list text holds a tempo above zero (not "", "000.00", "Scanning",
// "ERR:Read Only", ...): only such texts are written into tags.
bool IsPositiveBpmText(std::string_view bpmText);

}  // namespace pulsegrid
