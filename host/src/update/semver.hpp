#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// A semantic version ("1.4.0-beta.2+build.7"); build metadata is kept out since it never orders.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release

    // Accepts an optional leading "v", as release tags are often written.
    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence: negative, zero or positive, as a is older than, the same as, or newer than b.
int compare(const SemVer& a, const SemVer& b);

}  // namespace vexlor
