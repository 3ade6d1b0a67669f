#include "sessions/session_output.hpp"

#include <algorithm>
#include <limits>

#include "bridge/event_sink.hpp"
#include "base/text.hpp"

namespace vexlor {

void SessionOutput::ack(std::uint64_t units) {
    const auto n = static_cast<std::int64_t>(
        std::min<std::uint64_t>(units, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::int64_t old = unacked_.load();
    while (!unacked_.compare_exchange_weak(old, old > n ? old - n : 0)) {
    }
    // Paired with may_read(): the pump sets paused before it looks at the count, this side
    // changes the count before it looks at paused, so one of the two always sees the other.
    if (paused_.load() && old - n < flow_low_mark) reader_->wake();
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
    if (unacked_.fetch_add(units) + units > flow_high_mark && !released_.load()) paused_.store(true);
}

void SessionOutput::pump(const std::string& id, EventSink& events, const Observer& observe) {
    auto send = [&](std::string text) {
        if (text.empty()) return;
        if (tap_) tap_(text);
        sent(static_cast<std::int64_t>(utf16_length(text)));
        events.emit_output(id, std::move(text));
    };
    Utf8Stream decoder;
    char buffer[pump_read_size];
    while (!stopping_.load()) {
        const PtyReader::Result r = reader_->read(buffer, sizeof buffer, may_read());
        if (r.status == PtyReader::Status::ended) break;
        if (r.status != PtyReader::Status::data) continue;
        if (observe) observe(std::string_view(buffer, r.size));
        send(decoder.feed(std::string_view(buffer, r.size)));
    }
    send(decoder.finish());
}

}  // namespace vexlor
