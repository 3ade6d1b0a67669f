#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor {

// What one request may take. http and https only, redirects included.
struct FetchLimits {
    std::chrono::milliseconds time_limit{0};  // the whole request; 0: none
    std::chrono::milliseconds connect_limit{20000};
    std::chrono::seconds stall_limit{60};  // a body that stops arriving for this long fails
    std::uint64_t max_bytes = 0;           // the body; 0: no cap
    long max_redirects = 5;
};

// Called with the body's length when the answer says it, then with each piece as it arrives.
struct FetchSink {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::string_view chunk)> chunk;
};

// Runs one GET to its end. Throws CommandError naming `what` ("update check") and the transport's
// own text on any failure: no connection, time out, an HTTP error status, a body past its cap, a
// sink that threw, or cancel set.
void fetch(const std::string& url, const FetchLimits& limits, const FetchSink& sink, const std::string& what,
           const std::atomic<bool>* cancel = nullptr);

// A small document, whole.
std::string fetch_text(const std::string& url, const FetchLimits& limits, const std::string& what,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace vexlor
