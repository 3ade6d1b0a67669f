/*
 * Tracks one session's status for the page. Output bytes are scanned for terminal signals and
 * queries and queued in unseen_, reaching the screen model only on a tick, a resize, the end of
 * output, or a cursor query that needs it. Every change goes through publish, which drops repeats
 * and holds back summary-only changes that come too fast. Once exited records a code, no more
 * events are sent and snapshot reports completed or error.
 */
#include "sessions/session_status.hpp"

#include <algorithm>

#include "bridge/event_sink.hpp"
#include "sessions/terminal_answers.hpp"

namespace vexlor {

SessionStatus::SessionStatus(std::string id, EventSink& events, std::uint16_t cols, std::uint16_t rows)
    : id_(std::move(id)),
      events_(events),
      machine_(StatusMachine::Clock::now()),
      screen_(std::make_unique<ScreenModel>(cols, rows)),
      cols_(cols),
      rows_(rows) {
    sent_status_ = status_name(machine_.status());
}

std::string SessionStatus::output(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    const Time now = StatusMachine::Clock::now();
    machine_.output(now);
    if (screen_) {
        unseen_.append(bytes);
        // With a 64 KiB backlog, unseen_ is cut once it passes 128 KiB: at 130 KiB the first 66
        // KiB go and 64 KiB remain.
        if (unseen_.size() > 2 * screen_backlog) {
            unseen_.erase(0, unseen_.size() - screen_backlog);
            unseen_cut_ = true;
        }
    }
    signals_.clear();
    queries_.clear();
    scanner_.feed(bytes, signals_, queries_);
    bool changed = false;
    for (const TerminalSignal& s : signals_) changed = machine_.terminal_signal(s, now) || changed;
    if (changed) publish(true, now);
    return queries_.empty() ? std::string() : answer(bytes.size());
}

std::string SessionStatus::answer(std::size_t bytes_size) {
    std::string answers;
    // The bytes just fed are the tail of what the screen has not drawn; the cursor a query asks
    // for is where it stood right after the query.
    std::size_t drawn = 0;
    // Offset in unseen_ where the bytes just fed begin; it is 0 when the cut left fewer bytes than
    // that.
    const std::size_t start = unseen_.size() > bytes_size ? unseen_.size() - bytes_size : 0;
    for (const TerminalQuery& q : queries_) {
        ScreenModel::Place place;
        if (screen_ && (q.kind == TerminalQuery::Kind::cursor || q.kind == TerminalQuery::Kind::private_cursor)) {
            // Offsets count from unseen_ as it was before drawing, and draw removes what it draws.
            // With 100 bytes unseen, 40 of them new, queries ending at 10 and 30 draw 70 bytes and
            // then 20 more.
            const std::size_t upto = std::min(start + q.end, unseen_.size() + drawn);
            if (upto > drawn) {
                draw(upto - drawn);
                drawn = upto;
            }
            place = screen_->cursor();
        }
        answers += terminal_answer(q, place.row, place.col);
    }
    return answers;
}

void SessionStatus::draw(std::size_t n) {
    // A cut backlog lacks its start, so it is drawn on a fresh screen, not on top of older output.
    if (unseen_cut_) screen_ = std::make_unique<ScreenModel>(cols_, rows_);
    unseen_cut_ = false;
    n = std::min(n, unseen_.size());
    screen_->feed(std::string_view(unseen_).substr(0, n));
    unseen_.erase(0, n);
    // Lets the next tick read the screen even when nothing is left unseen.
    unread_ = true;
}

void SessionStatus::input(std::string_view data) {
    // Only Enter starts a turn, so other keystrokes return before taking the lock.
    if (data.find('\r') == std::string_view::npos) return;
    std::lock_guard lock(mutex_);
    const Time now = StatusMachine::Clock::now();
    publish(machine_.enter(now), now);
}

void SessionStatus::resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard lock(mutex_);
    cols_ = cols;
    rows_ = rows;
    if (!screen_) return;
    // Output drawn so far was drawn at the old size.
    if (!unseen_.empty()) {
        draw_and_read_screen();
        // The next tick then publishes what this reading changed.
        pending_ = true;
    }
    screen_->resize(cols, rows);
}

void SessionStatus::hook(AgentStatus status, const std::string& message) {
    std::lock_guard lock(mutex_);
    const Time now = StatusMachine::Clock::now();
    publish(machine_.hook(status, message, now), now);
}

void SessionStatus::tick() {
    std::lock_guard lock(mutex_);
    // After the exit the status is fixed, so quiet and screen rules no longer run.
    if (exit_) return;
    const Time now = StatusMachine::Clock::now();
    bool changed = machine_.tick(now);
    if (screen_ && (!unseen_.empty() || unread_)) {
        draw_and_read_screen();
        changed = true;
    }
    // pending_ sends a summary that publish held back earlier, once the interval has passed.
    publish(changed || pending_, now);
}

void SessionStatus::finish() {
    std::lock_guard lock(mutex_);
    if (screen_ && (!unseen_.empty() || unread_)) draw_and_read_screen();
    // Without a screen, later output and ticks skip drawing, and unseen_ no longer grows.
    screen_.reset();
    unseen_ = {};
    pending_ = false;
}

void SessionStatus::exited(std::optional<std::uint32_t> code) {
    std::lock_guard lock(mutex_);
    exit_ = code;
}

void SessionStatus::draw_and_read_screen() {
    draw(unseen_.size());
    unread_ = false;
    ScreenModel::Reading screen = screen_->read();
    machine_.screen_line(screen.line, screen.menu);
}

void SessionStatus::publish(bool changed, Time now) {
    if (!changed || exit_) return;
    std::string status = status_name(machine_.status());
    std::string summary = machine_.summary();
    // Summary-only means status and reason match what the page last got.
    const bool summary_only = status == sent_status_ && machine_.reason() == sent_reason_;
    if (summary_only && summary == sent_summary_) {
        pending_ = false;
        return;
    }
    // A summary-only change within 250 ms of the last send waits for a tick.
    if (summary_only && now - sent_at_ < summary_interval) {
        pending_ = true;
        return;
    }
    pending_ = false;
    sent_status_ = std::move(status);
    sent_reason_ = machine_.reason();
    sent_summary_ = std::move(summary);
    sent_at_ = now;
    Json payload = Json::object();
    payload["id"] = id_;
    payload["status"] = sent_status_;
    payload["reason"] = sent_reason_;
    payload["summary"] = sent_summary_;
    payload["signal"] = signal_name(machine_.signal());
    events_.emit(contract::event::pty_status, std::move(payload));
}

Json SessionStatus::snapshot() const {
    std::lock_guard lock(mutex_);
    Json j = Json::object();
    // The exit code is 0 only when the wait succeeded; a failed wait also reads as error.
    if (exit_)
        j["status"] = *exit_ && **exit_ == 0 ? "completed" : "error";
    else
        j["status"] = status_name(machine_.status());
    j["reason"] = machine_.reason();
    j["summary"] = machine_.summary();
    return j;
}

}  // namespace vexlor
