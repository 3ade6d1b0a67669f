/*
 * Runs one HTTP or HTTPS GET through libcurl's easy interface and streams the body into a caller's
 * FetchSink. fetch sets up the handle and points both callbacks at one Transfer on its own stack.
 * After curl_easy_perform it turns what those callbacks recorded into a CommandError, in a fixed
 * order: a sink's exception first, then this code's own stop reason, then libcurl's error, then a
 * non-2xx status. Transfer::start calls the sink's started callback at most once, on the first
 * body piece, or after the transfer when the body is empty.
 */
#include "update/http_fetch.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "build_config.hpp"
#include "bridge/command_table.hpp"
#include "base/fatal.hpp"

namespace vexlor {

namespace {

void init_curl() {
    // curl_global_init is not safe to race with other threads' first use.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("libcurl could not be initialised");
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Per-request state that on_body and on_progress share through their user pointer; it lives on
// fetch's stack, so it outlasts curl_easy_perform.
struct Transfer {
    CURL* handle = nullptr;
    const FetchLimits* limits = nullptr;
    const FetchSink* sink = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool started = false;
    std::uint64_t received = 0;
    std::string failure;            // our own reason to stop, when we stopped it
    std::exception_ptr sink_error;  // a sink's exception, carried past libcurl's C frames

    // The started flag means the length check and the started call happen once, before the first
    // chunk. A declared length over max_bytes (for example 5000 against a cap of 1000) sets
    // failure and skips started; an unknown length (-1) reaches the sink as nullopt.
    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (limits->max_bytes && length > 0 && static_cast<std::uint64_t>(length) > limits->max_bytes) {
            failure = "the answer is larger than " + std::to_string(limits->max_bytes) + " bytes";
            return;
        }
        if (sink->started) sink->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
};

long status_of(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning anything but bytes makes libcurl abort with a write error; fetch then reports failure
// or sink_error instead. The status is checked first, so the body of an error answer never reaches
// the sink.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const long status = status_of(t->handle);
    if (status < 200 || status > 299) {
        t->failure = "the server answered HTTP " + std::to_string(status);
        return 0;
    }
    // A throw must not unwind through libcurl's C frames, so it is stored here and rethrown by
    // fetch.
    try {
        t->start();
        if (!t->failure.empty()) return 0;
        t->received += bytes;
        // This counts the bytes that actually arrive, which also covers answers with no
        // Content-Length: with a cap of 1000, chunks of 600 and 600 fail on the second, before it
        // reaches the sink.
        if (t->limits->max_bytes && t->received > t->limits->max_bytes) {
            t->failure = "the answer is larger than " + std::to_string(t->limits->max_bytes) + " bytes";
            return 0;
        }
        if (t->sink->chunk) t->sink->chunk(std::string_view(data, bytes));
    } catch (...) {
        t->sink_error = std::current_exception();
        return 0;
    }
    return bytes;
}

// The progress callback is used only for cancellation; a nonzero return makes libcurl abort the
// transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel && t->cancel->load()) {
        t->failure = "it was cancelled";
        return 1;
    }
    return 0;
}

}  // namespace

void fetch(const std::string& url, const FetchLimits& limits, const FetchSink& sink, const std::string& what,
           const std::atomic<bool>* cancel) {
    init_curl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw CommandError(what + " failed: libcurl could not start a transfer");
    CURL* h = easy.get();
    Transfer t;
    t.handle = h;
    t.limits = &limits;
    t.sink = &sink;
    t.cancel = cancel;
    // On failure libcurl writes a more specific message here; fetch prefers it over
    // curl_easy_strerror when it is not empty.
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string agent = std::string("Vexlor/") + build::version;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_limit.count()));
    // A time_limit of 0 sets no overall timeout.
    if (limits.time_limit.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time_limit.count()));
    // A transfer that runs below 1 byte per second for stall_limit seconds is aborted.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_limit.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(h);
    // The stored reasons are checked before code, because an abort from a callback makes code a
    // generic write or callback error that would hide the reason.
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    if (!t.failure.empty()) throw CommandError(what + " failed: " + t.failure);
    if (code != CURLE_OK)
        throw CommandError(what + " failed: " + (error_text[0] ? error_text : curl_easy_strerror(code)));
    // The status is checked again because a failing answer with an empty body never runs on_body.
    const long status = status_of(h);
    if (status < 200 || status > 299)
        throw CommandError(what + " failed: the server answered HTTP " + std::to_string(status));
    // An empty body never reaches on_body, but still starts.
    t.start();
    // start can set failure here from the declared length even though no body data arrived.
    if (!t.failure.empty()) throw CommandError(what + " failed: " + t.failure);
}

std::string fetch_text(const std::string& url, const FetchLimits& limits, const std::string& what,
                       const std::atomic<bool>* cancel) {
    std::string body;
    // Only chunk is set; started is null, so start skips it. Pieces are appended in the order they
    // arrive.
    fetch(url, limits, {nullptr, [&](std::string_view chunk) { body.append(chunk); }}, what, cancel);
    return body;
}

}  // namespace vexlor
