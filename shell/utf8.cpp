/*
 * Checks and repairs UTF-8 text. Both public functions step through the bytes with sequence_at,
 * which judges one sequence and says how far to advance; its length is at least 1, so the loops
 * always end.
 */
#include "utf8.h"

namespace veldane {

namespace {

struct Sequence {
    std::size_t length;  // bytes it covers
    bool valid;
};

// The UTF-8 sequence starting at bytes[i]; an invalid one covers its longest valid prefix
// (at least one byte), which is what becomes a single U+FFFD.
Sequence sequence_at(std::string_view bytes, std::size_t i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    // Only the second byte has a narrowed range; later ones accept 0x80 to 0xBF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (byte < 0x80) {
        length = 1;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        if (byte == 0xE0) second_low = 0xA0;   // overlong
        if (byte == 0xED) second_high = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        if (byte == 0xF0) second_low = 0x90;   // overlong
        if (byte == 0xF4) second_high = 0x8F;  // beyond U+10FFFF
    }
    if (length == 0) return {1, false};
    std::size_t seen = 1;
    // For E2 82 41 this stops at 41 with two bytes seen, so the pair becomes one U+FFFD and the 41
    // is read afresh. Input ending mid-sequence is likewise invalid.
    while (seen < length && i + seen < bytes.size()) {
        auto next = static_cast<unsigned char>(bytes[i + seen]);
        unsigned char low = seen == 1 ? second_low : 0x80;
        unsigned char high = seen == 1 ? second_high : 0xBF;
        if (next < low || next > high) break;
        ++seen;
    }
    return {seen, seen == length};
}

}  // namespace

// The result can outgrow the input: a stray FF turns into three bytes.
std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Sequence sequence = sequence_at(bytes, i);
        if (sequence.valid) text.append(bytes.substr(i, sequence.length));
        else text += REPLACEMENT;
        i += sequence.length;
    }
    return text;
}

// Stops at the first bad sequence; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Sequence sequence = sequence_at(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

}  // namespace veldane
