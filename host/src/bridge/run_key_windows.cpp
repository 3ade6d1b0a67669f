#include <windows.h>
#include <bcrypt.h>

#include "base/fatal.hpp"
#include "bridge/run_key.hpp"

namespace vexlor {

// No libsodium in the Windows build: the system's CSPRNG, and a compare of our own.

std::string make_run_key() {
    unsigned char bytes[32];
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fatal("the system's random number generator failed");
    // URL-safe Base64 without padding, as the other builds write it.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    unsigned bits = 0;
    int held = 0;
    for (unsigned char b : bytes) {
        bits = (bits << 8) | b;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += alphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) text += alphabet[(bits << (6 - held)) & 63];
    ::SecureZeroMemory(bytes, sizeof bytes);
    return text;
}

bool run_key_matches(std::string_view expected, std::string_view offered) {
    // The length is no secret: every key of a run has the same one.
    if (expected.empty() || expected.size() != offered.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference = difference | static_cast<unsigned char>(expected[i] ^ offered[i]);
    return difference == 0;
}

}  // namespace vexlor
