#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlor {

// Decodes a byte stream as UTF-8 in pieces. A character cut off at the end of one piece is held
// back and completed by the next, so it is never replaced; each invalid sequence becomes one
// U+FFFD (the maximal-subpart rule, as the page's TextDecoder applies it).
class Utf8Stream {
public:
    // Valid UTF-8 text for the bytes so far, less a cut-off tail kept for the next call.
    std::string feed(std::string_view bytes);
    // At the end of the stream: a tail that can no longer be completed, as U+FFFD.
    std::string finish();

private:
    std::string carry_;
};

// Whole bytes to text, invalid sequences (and a cut-off end) replaced by U+FFFD: the one repair
// rule for text from a program, a file, git or a session.
std::string utf8_lossy(std::string_view bytes);

// Length of valid UTF-8 text in UTF-16 code units, the unit of the page's strings.
std::size_t utf16_length(std::string_view text);

// Text with Unicode white space removed from both ends: for lines meant for people (a tool's
// version line).
std::string trim_unicode_space(std::string_view text);

// Without ASCII white space at either end: for machine output (git's), where a path may well end
// in a Unicode space that belongs to it.
std::string_view trim_space(std::string_view text);

// The Unicode lower-case form, for ordering names without regard to case.
std::string lower_case_key(std::string_view utf8);

}  // namespace vexlor
