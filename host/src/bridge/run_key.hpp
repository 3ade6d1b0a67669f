#pragma once

#include <string>
#include <string_view>

namespace vexlor {

// A fresh key for this run: 256 bits from the system's CSPRNG, URL-safe Base64 without padding.
std::string make_run_key();

// Compares without leaking, through timing, how much of the key matched.
bool run_key_matches(std::string_view expected, std::string_view offered);

}  // namespace vexlor
