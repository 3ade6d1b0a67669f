/*
 * Moves one session's terminal output to the page under flow control and keeps its recent tail for
 * replays. pump() runs on its own thread: each piece it sends adds its UTF-16 length to unacked_
 * and sets paused_ once that passes flow_high_mark, and ack() on another thread lowers the count
 * and wakes the reader once it falls below flow_low_mark. release(), stop(), restart_flow() and a
 * new Writing also wake the reader so the pump can go on or end. recent_mutex_ is held from
 * remember() through the emit, so a replay() always lands between two whole "pty-data" events.
 */
#include "sessions/session_output.hpp"

#include <algorithm>
#include <limits>

#include "bridge/event_sink.hpp"
#include "base/text.hpp"

namespace vexlor {

void SessionOutput::ack(std::uint64_t units) {
    // Clamps the count into int64 range, then subtracts with a floor of zero, so an
    // acknowledgement larger than what is outstanding leaves 0 rather than a negative count.
    const auto n = static_cast<std::int64_t>(
        std::min<std::uint64_t>(units, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::int64_t old = unacked_.load();
    while (!unacked_.compare_exchange_weak(old, old > n ? old - n : 0)) {
    }
    // Paired with may_read(): the pump sets paused before it looks at the count, this side
    // changes the count before it looks at paused, so one of the two always sees the other.
    if (paused_.load() && old - n < flow_low_mark) reader_->wake();
}

void SessionOutput::restart_flow() {
    unacked_.store(0);
    if (paused_.load()) reader_->wake();
}

void SessionOutput::seed(std::string earlier) {
    std::lock_guard lock(recent_mutex_);
    recent_ = std::move(earlier);
    // Adding nothing applies the same trim to an earlier run's text, which may be up to keep_bytes
    // long.
    remember({});
}

void SessionOutput::remember(const std::string& text) {
    recent_ += text;
    // Trims only past twice replay_bytes. At 600 KiB the cut starts at 344 KiB and moves past the
    // next newline if one lies within 128 KiB of it, so more than 128 and at most 256 KiB stay.
    if (recent_.size() <= 2 * replay_bytes) return;
    std::size_t cut = recent_.size() - replay_bytes;
    // From a line start, so the replay does not begin inside an escape sequence.
    const std::size_t line = recent_.find('\n', cut);
    if (line != std::string::npos && line - cut < replay_bytes / 2) cut = line + 1;
    recent_.erase(0, cut);
}

void SessionOutput::replay(const std::string& id, const std::string& token, EventSink& events) {
    std::lock_guard lock(recent_mutex_);
    Json payload = Json::object();
    payload["id"] = id;
    payload["token"] = token;
    payload["data"] = recent_;
    events.emit(contract::event::pty_replay, std::move(payload));
}

void SessionOutput::release() {
    released_.store(true);
    reader_->wake();
}

void SessionOutput::stop() {
    stopping_.store(true);
    reader_->wake();
}

SessionOutput::Writing::Writing(SessionOutput& output) : output_(output) {
    ++output_.writers_;
    if (output_.paused_.load()) output_.reader_->wake();
}

SessionOutput::Writing::~Writing() { --output_.writers_; }

bool SessionOutput::may_read() {
    if (!paused_.load()) return true;
    if (released_.load() || writers_.load() > 0 || unacked_.load() < flow_low_mark) {
        paused_.store(false);
        return true;
    }
    return false;
}

void SessionOutput::sent(std::int64_t units) {
    // fetch_add returns the count before the add. With 390,000 outstanding, a 20,000-unit piece
    // makes 410,000, above the high mark, so the next may_read() refuses unless the session is
    // released, written to or acknowledged.
    if (unacked_.fetch_add(units) + units > flow_high_mark && !released_.load()) paused_.store(true);
}

void SessionOutput::pump(const std::string& id, EventSink& events, const Observer& observe) {
    auto send = [&](std::string text) {
        if (text.empty()) return;
        if (tap_) tap_(text);
        sent(static_cast<std::int64_t>(utf16_length(text)));
        std::lock_guard lock(recent_mutex_);
        remember(text);
        events.emit_output(id, std::move(text));
    };
    Utf8Stream decoder;
    char buffer[pump_read_size];
    while (!stopping_.load()) {
        // Any status other than ended or data just goes round the loop again, so stopping_ and
        // may_read() are checked anew after each wake.
        const PtyReader::Result r = reader_->read(buffer, sizeof buffer, may_read());
        if (r.status == PtyReader::Status::ended) break;
        if (r.status != PtyReader::Status::data) continue;
        if (observe) observe(std::string_view(buffer, r.size));
        // The observer sees the raw bytes, while only the decoder's text is sent; what
        // decoder.finish() returns after the loop is sent last.
        send(decoder.feed(std::string_view(buffer, r.size)));
    }
    send(decoder.finish());
}

}  // namespace vexlor
