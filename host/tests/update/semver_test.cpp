/*
 * Checks SemVer::parse and compare. It covers ordering by precedence, build metadata being
 * ignored, and the refusal of text that is not a valid version.
 */
#include <gtest/gtest.h>

#include "update/semver.hpp"

namespace vexlor {
namespace {

TEST(SemVer, OrdersByPrecedence) {
    // Each row: a is older than b.
    const std::pair<const char*, const char*> older[] = {
        {"0.1.1", "0.1.2"},
        {"0.1.9", "0.2.0"},
        {"0.9.9", "1.0.0"},
        {"1.9.0", "1.10.0"},  // numbers, not text
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric before alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-rc.99999999999999999999", "1.0.0-rc.100000000000000000000"},  // past 64 bits
        {"0.1.1", "v0.2.0"},
    };
    for (auto [a, b] : older) {
        auto va = SemVer::parse(a), vb = SemVer::parse(b);
        ASSERT_TRUE(va && vb) << a << " " << b;
        // Both directions are checked for each pair. The last row also shows that a leading
        // lowercase v is accepted.
        EXPECT_LT(compare(*va, *vb), 0) << a << " < " << b;
        EXPECT_GT(compare(*vb, *va), 0) << b << " > " << a;
    }
    // Build metadata never orders.
    EXPECT_EQ(compare(*SemVer::parse("1.2.3+build.9"), *SemVer::parse("1.2.3")), 0);
    EXPECT_EQ(compare(*SemVer::parse("1.2.3-rc.1+a"), *SemVer::parse("1.2.3-rc.1+b")), 0);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    // Refused here: too few or too many parts, leading zeros, empty identifiers, a non-digit part,
    // a sign or space in front, non-ASCII text, one past the largest 64-bit value, and an
    // uppercase V.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.x",
                             "-1.2.3", "1.2.3-béta", " 1.2.3", "18446744073709551616.0.0", "V1.2.3"})
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace vexlor
