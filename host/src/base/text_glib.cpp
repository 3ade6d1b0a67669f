/*
 * Implements the Unicode-aware text helpers with GLib: lower-casing for sort keys, and trimming of
 * Unicode white space from both ends.
 */
#include <glib.h>

#include "base/text.hpp"
#include "platform/glib_glue.hpp"

namespace vexlor {

namespace {

bool is_unicode_space(gunichar c) {
    // GLib leaves out the two White_Space control characters VT and NEL.
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

}  // namespace

std::string lower_case_key(std::string_view utf8) {
    const GCharPtr lower(g_utf8_strdown(utf8.data(), static_cast<gssize>(utf8.size())));
    return std::string(lower.get());
}

std::string trim_unicode_space(std::string_view text) {
    // Repairing the bytes first gives the GLib character walkers valid UTF-8, which they assume.
    const std::string valid = utf8_lossy(text);
    const char* begin = valid.data();
    const char* end = valid.data() + valid.size();
    while (begin < end && is_unicode_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back one whole character at a time from the end; null means no character lies
        // before end.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_unicode_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

}  // namespace vexlor
