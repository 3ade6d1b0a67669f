/*
 * Parses semantic version text into a SemVer and orders two of them by precedence. parse strips a
 * leading "v", checks and drops build metadata after the first "+", takes everything after the
 * first "-" as the pre-release, and requires exactly three numeric core parts. compare orders by
 * the core numbers and then by the pre-release identifiers. The helpers in the unnamed namespace
 * do the character checks, splitting and number conversion for both.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace vexlor {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Empty parts are kept, so "1..2" gives {"1", "", "2"} and "" gives one empty part; callers reject
// these through is_identifier or number.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// "0" passes but "01" does not; a digit string above 2^64-1 makes from_chars report out of range,
// so it gives nullopt too.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool an = is_digits(a), bn = is_digits(b);
    if (an && bn) {
        // No leading zeros, so the longer number is the larger; this holds past 64 bits too.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    }
    // A numeric identifier sorts before an alphanumeric one; two alphanumeric ones compare by
    // bytes, so "alpha" < "beta" and "Beta" < "alpha".
    if (an != bn) return an ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    // Only a lower-case "v" is stripped; "V1.0.0" fails at the core split.
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Build identifiers are checked but not kept. "1.0.0+" yields one empty identifier and is
    // rejected.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split_dots(text.substr(plus + 1)))
            if (!is_identifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // The first dash ends the core, so later dashes stay in the pre-release: "1.0.0-rc-1" gives
    // the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    SemVer v;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto id : split_dots(pre)) {
            // A numeric pre-release identifier may not have a leading zero ("alpha.01" fails),
            // while "0a" is allowed because it is not all digits.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A pre-release comes before the release it leads to.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    // Identifiers are compared pairwise. When one list is a prefix of the other, the shorter is
    // older: "1.0.0-alpha" < "1.0.0-alpha.1".
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i])) return c;
    if (a.pre_release.size() != b.pre_release.size()) return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
    return 0;
}

}  // namespace vexlor
