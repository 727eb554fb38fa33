/*
 * Tests the tempo-text helpers. FormatBpmText turns a float into zero-padded "NNN.NN" text.
 * ScaleBpmText halves or doubles such text. ParseManualBpm reads typed digits. TagBpmText and
 * PadBpmDigits write tag forms, and BpmTextFromTag reads them back. IsPositiveBpmText recognises a
 * list text holding a tempo above zero. The round-trip test ties the tag writers to the tag
 * reader.
 */
#include "scan/bpm_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace pulsegrid {
namespace {

TEST(FormatBpmText, PadsAndRoundsOrTruncatesFraction) {
    EXPECT_EQ(FormatBpmText(129.17f, true), "129.17");
    // The integer part is zero-padded to three digits.
    EXPECT_EQ(FormatBpmText(85.5f, true), "085.50");
    // With fractions off, ".50" becomes ".00".
    EXPECT_EQ(FormatBpmText(85.5f, false), "085.00");
    EXPECT_EQ(FormatBpmText(5.0f, true), "005.00");
    // Fractions off: the integer part of the two-decimal rounding, never rounded up.
    EXPECT_EQ(FormatBpmText(129.7f, false), "129.00");
    // 129.996 first rounds to 130.00, so the whole number is 130.
    EXPECT_EQ(FormatBpmText(129.996f, false), "130.00");
    // A four-digit integer part is kept whole.
    EXPECT_EQ(FormatBpmText(1200.0f, true), "1200.00");
}

TEST(FormatBpmText, NoTempoIsZeroText) {
    EXPECT_EQ(FormatBpmText(0.0f, true), "000.00");
    // Negative, NaN and infinite values all give the zero text.
    EXPECT_EQ(FormatBpmText(-12.5f, true), "000.00");
    EXPECT_EQ(FormatBpmText(std::numeric_limits<float>::quiet_NaN(), true), "000.00");
    EXPECT_EQ(FormatBpmText(std::numeric_limits<float>::infinity(), true), "000.00");
}

TEST(ScaleBpmText, HalvesAndDoublesInSinglePrecision) {
    // 12917 * 0.005f = 64.58499... in single precision
    EXPECT_EQ(ScaleBpmText("129.17", kMakeHalfFactor, true), "064.58");
    // Truncating 64.58 gives 064.00.
    EXPECT_EQ(ScaleBpmText("129.17", kMakeHalfFactor, false), "064.00");
    // Halving and then doubling turns 129.17 into 129.16, because the half was cut to 64.58.
    EXPECT_EQ(ScaleBpmText("064.58", kMakeDoubleFactor, true), "129.16");
    EXPECT_EQ(ScaleBpmText("140.00", kMakeDoubleFactor, true), "280.00");
    EXPECT_EQ(ScaleBpmText("600.00", kMakeDoubleFactor, true), "1200.00");
}

TEST(ScaleBpmText, TextsWithoutTempoBecomeZero) {
    // Empty, zero and status texts all scale to zero rather than being kept.
    for (const char* text : {"", "000.00", "Scanning", "ERR:Read Only"}) {
        EXPECT_EQ(ScaleBpmText(text, kMakeHalfFactor, true), "000.00") << text;
        EXPECT_EQ(ScaleBpmText(text, kMakeDoubleFactor, true), "000.00") << text;
    }
}

TEST(ParseManualBpm, AcceptsTwoToFiveDigits) {
    // Two or three digits are whole BPM, and four or five digits are hundredths: 12917 is 129.17
    // and 8550 is 085.50.
    EXPECT_EQ(ParseManualBpm("129", true), "129.00");
    EXPECT_EQ(ParseManualBpm("99", true), "099.00");
    EXPECT_EQ(ParseManualBpm("12917", true), "129.17");
    EXPECT_EQ(ParseManualBpm("12917", false), "129.00");
    EXPECT_EQ(ParseManualBpm("8550", true), "085.50");
}

TEST(ParseManualBpm, RejectsOtherLengthsAndNonDigits) {
    EXPECT_FALSE(ParseManualBpm("", true));
    EXPECT_FALSE(ParseManualBpm("1", true));
    // Six digits are rejected, even though they are all digits.
    EXPECT_FALSE(ParseManualBpm("129170", true));
    // The dialog starts with the row's text; accepting it unchanged changes nothing.
    EXPECT_FALSE(ParseManualBpm("129.17", true));
    // Any point or letter rejects the text.
    EXPECT_FALSE(ParseManualBpm("12.5", true));
    EXPECT_FALSE(ParseManualBpm("1a9", true));
}

TEST(TagBpmText, RemovesPointsUnlessDotsAndPads) {
    EXPECT_EQ(TagBpmText("129.17", false), "12917");
    EXPECT_EQ(TagBpmText("129.17", true), "129.17");
    EXPECT_EQ(TagBpmText("085.50", true), "085.50");
    EXPECT_EQ(TagBpmText("085.50", false), "08550");
    // With points removed, "1200.00" keeps all six digits.
    EXPECT_EQ(TagBpmText("1200.00", false), "120000");
    // PadBpmDigits pads to five digits and leaves longer texts unchanged.
    EXPECT_EQ(PadBpmDigits("85"), "00085");
    EXPECT_EQ(PadBpmDigits("123456"), "123456");
}

TEST(BpmTextFromTag, ReadsHundredthsDecimalsAndWholeBpm) {
    // Five-digit tags are read as hundredths. Two or three digits are whole BPM, decimals are
    // kept, surrounding spaces are trimmed, and a four-digit integer part with a leading zero goes
    // back to three digits.
    EXPECT_EQ(BpmTextFromTag("12917"), "129.17");
    EXPECT_EQ(BpmTextFromTag("129.17"), "129.17");
    EXPECT_EQ(BpmTextFromTag("08550"), "085.50");
    EXPECT_EQ(BpmTextFromTag("128"), "128.00");
    EXPECT_EQ(BpmTextFromTag("85"), "085.00");
    EXPECT_EQ(BpmTextFromTag("128.5"), "128.50");
    EXPECT_EQ(BpmTextFromTag(" 128 "), "128.00");
    EXPECT_EQ(BpmTextFromTag("00000"), "000.00");
    EXPECT_EQ(BpmTextFromTag("0129.17"), "129.17");
}

TEST(BpmTextFromTag, NonTempoTextsGiveEmpty) {
    // Blank text, letters, more than one point, a bare point and a sign all give empty text.
    for (const char* text : {"", "   ", "fast", "12a", "1.2.3", ".", "-120", "ERR:Read Only"}) {
        EXPECT_EQ(BpmTextFromTag(text), "") << text;
    }
}

TEST(BpmTextFromTag, LongDecimalTextsKeepTheirForm) {
    // Beyond the range of a double: not a tempo.
    EXPECT_EQ(BpmTextFromTag(std::string(400, '9') + ".5"), "");
    // A long integer part is kept whole, with two fraction digits after the point.
    const std::string text = BpmTextFromTag("1" + std::string(69, '0') + ".5");
    // The result is 70 integer digits, a point and two fraction digits.
    ASSERT_EQ(text.size(), 70u + 3u);
    EXPECT_EQ(text.substr(0, 1), "1");
    EXPECT_EQ(text[70], '.');
    EXPECT_TRUE(IsPositiveBpmText(text));
}

TEST(BpmTextRoundTrip, ListTextSurvivesTagForms) {
    // Every list text comes back unchanged from both tag forms.
    for (const char* text : {"129.17", "085.50", "064.58", "1200.00", "200.00", "045.01"}) {
        EXPECT_EQ(BpmTextFromTag(TagBpmText(text, false)), text) << text;
        EXPECT_EQ(BpmTextFromTag(TagBpmText(text, true)), text) << text;
    }
}

TEST(IsPositiveBpmText, OnlyTemposAboveZero) {
    EXPECT_TRUE(IsPositiveBpmText("129.17"));
    EXPECT_TRUE(IsPositiveBpmText("000.01"));
    EXPECT_TRUE(IsPositiveBpmText("1200.00"));
    // Rejected are zero, non-numeric texts, a missing point, an integer part under three digits
    // and a single fraction digit.
    for (const char* text : {"", "000.00", "0000.00", "Scanning", "ERR:Read Only", "129", "12.00",
                             "129.1", "abc.de"}) {
        EXPECT_FALSE(IsPositiveBpmText(text)) << text;
    }
}

}  // namespace
}  // namespace pulsegrid
