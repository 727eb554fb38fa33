/*
 * Turns one scan result, or its beats, into text in the chosen record format. CSV fields go
 * through CsvField, which quotes only where needed. JSON records are built member by member in a
 * JsonObject: its Text member escapes the text, replaces invalid UTF-8 and adds a base64 copy of
 * the raw bytes, and its Tempo member turns a tempo text into a number or null. The tab-separated
 * format is passed on to the scan_output functions.
 */
#include "cli/record_format.h"

#include <cstdio>
#include <cstdlib>

#include "cli/scan_output.h"

namespace pulsegrid::cli {

namespace {

// kNoTempo, and any value not listed, falls through to "no_tempo".
const char* OutcomeName(ScanOutcome outcome) {
    switch (outcome) {
        case ScanOutcome::kOk:
            return "ok";
        case ScanOutcome::kNotMp3:
            return "not_mp3";
        case ScanOutcome::kUnreadable:
            return "unreadable";
        case ScanOutcome::kNoLength:
            return "no_length";
        case ScanOutcome::kUnsupportedRate:
            return "unsupported_rate";
        case ScanOutcome::kDecoderError:
            return "decoder_error";
        case ScanOutcome::kStopped:
            return "stopped";
        case ScanOutcome::kNoTempo:
            break;
    }
    return "no_tempo";
}

std::string CsvField(const std::string& text) {
    // Text without a comma, quote, CR or LF goes out as it is; otherwise a"b becomes "a""b", with
    // its quotes doubled and the whole wrapped in quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF are not valid).
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t length;
    unsigned int lowest;
    unsigned int cp;
    if (b < 0x80) {
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    // A lead byte whose continuation bytes would run past the end of the string is invalid.
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Example: C0 AF decodes to 0x2F, below the lowest value 0x80 for two bytes, so it is an
    // overlong form and gives 0; ED A0 80 decodes to 0xD800, a surrogate, and also gives 0.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

std::string Base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three input bytes make one 24-bit group, read out as four 6-bit digits; a missing second
        // or third byte counts as zero and its digit becomes '='. Example: "Ma" gives 0x4D6100 and
        // "TWE=".
        unsigned int group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// A JSON object built member by member.
class JsonObject {
public:
    // A text member; see FormatJsonRecord for texts that are not UTF-8.
    void Text(const char* name, const std::string& text) {
        std::string quoted = "\"";
        bool valid = true;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = Utf8SequenceLength(text, i);
            // An invalid byte becomes U+FFFD and the scan resumes at the next byte, so each bad
            // byte costs one replacement.
            if (length == 0) {
                quoted += "\xEF\xBF\xBD";  // U+FFFD
                valid = false;
                ++i;
                continue;
            }
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (length > 1) {
                // Sequences of more than one byte are valid at this point and are copied
                // unchanged; JSON needs no escape for them.
                quoted.append(text, i, length);
            } else if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(c);
            } else if (c == '\n') {
                quoted += "\\n";
            } else if (c == '\r') {
                quoted += "\\r";
            } else if (c == '\t') {
                quoted += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
            i += length;
        }
        Member(name, quoted + "\"");
        // The base64 member follows right after the replaced text, and only when at least one byte
        // was replaced.
        if (!valid)
            Member((std::string(name) + "_base64").c_str(), "\"" + Base64(text) + "\"");
    }

    // A tempo in the list's text form ("129.17", "085.50") as a number with two
    // decimals; "000.00" and "" are no tempo: null.
    void Tempo(const char* name, const std::string& bpmText) {
        char* end = nullptr;
        const double value = std::strtod(bpmText.c_str(), &end);
        // Empty text, characters left after the number where strtod stopped, or a value not above
        // zero give null; "085.50" gives 85.50 and "000.00" gives null.
        if (bpmText.empty() || *end != '\0' || !(value > 0.0)) {
            Member(name, "null");
            return;
        }
        char number[32];
        std::snprintf(number, sizeof number, "%.2f", value);
        Member(name, number);
    }

    void Member(const char* name, const std::string& json) {
        // The first member opens the object and each later one adds a comma; Line closes the
        // object, so every member must be added before Line.
        text_ += text_.empty() ? "{\"" : ",\"";
        text_ += name;
        text_ += "\":";
        text_ += json;
    }

    std::string Line() const { return text_ + "}\n"; }

private:
    std::string text_;
};

}  // namespace

bool ParseRecordFormat(const std::string& text, RecordFormat& format) {
    if (text == "tsv") {
        format = RecordFormat::kTsv;
    } else if (text == "csv") {
        format = RecordFormat::kCsv;
    } else if (text == "json") {
        format = RecordFormat::kJson;
    } else {
        return false;
    }
    return true;
}

std::string CsvHeader(bool scanned) {
    return std::string(scanned ? "bpm," : "") + "stored_bpm,title,artist,path\r\n";
}

std::string FormatCsvRecord(const FileResult& result) {
    // The bpm field comes first and only for scanned results, matching CsvHeader(true).
    std::string record = result.scanned ? CsvField(result.bpmText) + "," : "";
    record += CsvField(result.tags.bpmText) + "," + CsvField(result.tags.title) + "," +
              CsvField(result.tags.artist) + "," + CsvField(result.path) + "\r\n";
    return record;
}

std::string FormatJsonRecord(const FileResult& result) {
    JsonObject object;
    object.Text("path", result.path);
    object.Text("title", result.tags.title);
    object.Text("artist", result.tags.artist);
    object.Tempo("stored_bpm", result.tags.bpmText);
    if (result.scanned)
        object.Tempo("bpm", result.bpmText);
    object.Member("outcome", std::string("\"") + OutcomeName(result.status.outcome) + "\"");
    // An empty failure message falls back to the outcome's general text.
    if (result.failed()) {
        const std::string& message = result.status.message;
        object.Text("error", message.empty() ? OutcomeText(result.status.outcome) : message);
    }
    if (result.tagWriteFailed)
        object.Text("tag_error", result.tagMessage);
    return object.Line();
}

std::string FormatRecord(const FileResult& result, RecordFormat format, bool zeroTerminated) {
    switch (format) {
        case RecordFormat::kCsv:
            return FormatCsvRecord(result);
        case RecordFormat::kJson:
            return FormatJsonRecord(result);
        case RecordFormat::kTsv:
            break;
    }
    // kTsv, and any value not listed, ends up as the tab-separated line.
    return FormatResultLine(result, zeroTerminated);
}

std::string CsvBeatHeader() {
    return "seconds,bar,beat,path\r\n";
}

std::string FormatBeatRecords(const FileResult& result, RecordFormat format, bool zeroTerminated) {
    if (format == RecordFormat::kTsv)
        return FormatBeatLines(result, zeroTerminated);
    std::string records;
    // The CSV path is quoted once for all beats of the file.
    const std::string csvPath = format == RecordFormat::kCsv ? CsvField(result.path) : "";
    char number[32];
    for (const BeatMark& beat : result.beats) {
        // Seconds are printed with three decimals, 12.3456 as 12.346, and the same text serves as
        // the JSON number.
        std::snprintf(number, sizeof number, "%.3f", beat.seconds);
        if (format == RecordFormat::kCsv) {
            records += std::string(number) + "," + std::to_string(beat.bar) + "," +
                       std::to_string(beat.beat) + "," + csvPath + "\r\n";
            continue;
        }
        JsonObject object;
        object.Member("seconds", number);
        object.Member("bar", std::to_string(beat.bar));
        object.Member("beat", std::to_string(beat.beat));
        // The path comes after the numbers here, and gets the same replacement and base64 member
        // as in the file record.
        object.Text("path", result.path);
        records += object.Line();
    }
    return records;
}

}  // namespace pulsegrid::cli
