#include "base/text.hpp"

#include <cstdint>

namespace vexlor {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// GLib's validator treats NUL as invalid and surrogate lead-ins as merely incomplete, which would
// corrupt terminal output; this follows the Unicode table of well-formed byte sequences instead.
// Returns the sequence's length when valid, minus the length of its maximal invalid subpart, or
// 0 when the bytes end inside a sequence that could still become valid.
int sequence_at(const unsigned char* p, std::size_t n) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return 1;
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1;
    else if (b0 == 0xE0)
        need = 2, lo = 0xA0;
    else if (b0 == 0xED)
        need = 2, hi = 0x9F;
    else if (b0 >= 0xE1 && b0 <= 0xEF)
        need = 2;
    else if (b0 == 0xF0)
        need = 3, lo = 0x90;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
        need = 3;
    else if (b0 == 0xF4)
        need = 3, hi = 0x8F;
    else
        return -1;
    for (int i = 1; i <= need; ++i) {
        if (static_cast<std::size_t>(i) >= n) return 0;
        const unsigned b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return -i;
    }
    return need + 1;
}

// Appends the decodable part of bytes to out; returns how many bytes at the end were cut off.
std::size_t decode_into(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    out.reserve(out.size() + n);
    std::size_t i = 0, run = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = sequence_at(p + i, n - i);
        if (len > 0) {
            i += static_cast<std::size_t>(len);
            continue;
        }
        out.append(bytes.substr(run, i - run));
        if (len == 0) return n - i;
        out.append(replacement);
        i += static_cast<std::size_t>(-len);
        run = i;
    }
    out.append(bytes.substr(run));
    return 0;
}

}  // namespace

std::string Utf8Stream::feed(std::string_view bytes) {
    std::string out;
    if (carry_.empty()) {
        const std::size_t cut = decode_into(bytes, out);
        carry_.assign(bytes.substr(bytes.size() - cut));
        return out;
    }
    carry_.append(bytes);
    const std::size_t cut = decode_into(carry_, out);
    carry_.erase(0, carry_.size() - cut);
    return out;
}

std::string Utf8Stream::finish() {
    if (carry_.empty()) return {};
    carry_.clear();
    return std::string(replacement);
}

std::string utf8_lossy(std::string_view bytes) {
    Utf8Stream stream;
    std::string out = stream.feed(bytes);
    out += stream.finish();
    return out;
}

std::string_view trim_space(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::size_t utf16_length(std::string_view text) {
    // Every byte but a continuation byte starts a character, and a character beyond the BMP is a
    // surrogate pair. Kept free of branches so that the compiler can vectorise it: it runs over
    // every byte of session output.
    std::size_t units = 0;
    for (const unsigned char b : text)
        units += static_cast<std::size_t>((b & 0xC0) != 0x80) + static_cast<std::size_t>(b >= 0xF0);
    return units;
}

}  // namespace vexlor
