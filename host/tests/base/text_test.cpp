/*
 * Tests the UTF-8 helpers. Utf8Stream decodes byte pieces into valid UTF-8: it holds back an
 * incomplete trailing sequence until the next feed and replaces invalid bytes with U+FFFD. Also
 * tested are utf16_length and trim_unicode_space.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/text.hpp"

namespace vexlor {
namespace {

// The UTF-8 encoding of U+FFFD, the replacement character.
const std::string fffd = "\xEF\xBF\xBD";

// Each case feeds its pieces in turn; the texts are what each feed (and the final flush) gives.
TEST(Utf8Stream, PiecesDecodeAsTheyShould) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> texts;  // one per piece, then the flush
    };
    const Case cases[] = {
        {"ascii and NUL pass through", {std::string("a\0b", 3)}, {std::string("a\0b", 3), ""}},
        {"three-byte character split after its first byte", {"x\xE2", "\x82\xAC"}, {"x", "\xE2\x82\xAC", ""}},
        {"four-byte character over three reads", {"\xF0\x9F", "\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!", ""}},
        {"0xFF replaced, the rest intact",
         {"a\xFF"
          "b\xE2\x82\xAC"},
         {"a" + fffd + "b\xE2\x82\xAC", ""}},
        {"cut-off tail after an invalid byte is still carried", {"\xFF\xE2", "\x82\xAC"}, {fffd, "\xE2\x82\xAC", ""}},
        {"truncated sequence followed by ascii is one replacement",
         {"\xE2\x82"
          "A"},
         {fffd + "A", ""}},
        {"surrogate encoding is three replacements", {"\xED\xA0\x80"}, {fffd + fffd + fffd, ""}},
        {"overlong encoding is replaced byte by byte", {"\xC0\xAF"}, {fffd + fffd, ""}},
        {"a tail that never completes becomes one replacement at the end", {"ok\xE2\x82"}, {"ok", fffd}},
    };
    for (const Case& c : cases) {
        Utf8Stream stream;
        std::vector<std::string> got;
        // Each feed returns only the text that is complete so far and carries an unfinished tail
        // into the next feed. finish turns a leftover tail into a single replacement.
        for (const auto& piece : c.pieces) got.push_back(stream.feed(piece));
        got.push_back(stream.finish());
        EXPECT_EQ(got, c.texts) << c.what;
    }
}

TEST(Utf8Text, LengthInUtf16UnitsAndUnicodeTrim) {
    EXPECT_EQ(utf16_length(""), 0u);
    // Characters above U+FFFF take two UTF-16 units, so the three characters count 1 + 1 + 2 = 4.
    EXPECT_EQ(utf16_length("a\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);  // a, euro sign, one surrogate pair
    EXPECT_EQ(utf16_length(fffd + "\xC3\xA9"), 2u);

    EXPECT_EQ(trim_unicode_space("\xC2\xA0\t 1.2.3 \xE3\x80\x80\x0B"), "1.2.3");  // NBSP, ideographic space, VT
    EXPECT_EQ(trim_unicode_space("\xE2\x80\xA8"), "");
    EXPECT_EQ(trim_unicode_space("a b"), "a b");
}

}  // namespace
}  // namespace vexlor
