#include "bridge/run_key.hpp"

#include <sodium.h>

#include "base/fatal.hpp"

namespace vexlor {

std::string make_run_key() {
    if (sodium_init() < 0) fatal("libsodium could not be initialised");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

bool run_key_matches(std::string_view expected, std::string_view offered) {
    // The length is no secret: every key of a run has the same one.
    if (expected.empty() || expected.size() != offered.size()) return false;
    return sodium_memcmp(expected.data(), offered.data(), expected.size()) == 0;
}

}  // namespace vexlor
