#include "sessions/terminal_signals.hpp"

#include <charconv>
#include <cstring>

namespace vexlor {

namespace {

// A title or message longer than this is cut: no program needs more, and a runaway string must
// not grow the host without bound.
constexpr std::size_t osc_limit = 4096;

constexpr char bel = '\x07';
constexpr char esc = '\x1b';
constexpr char can = '\x18';
constexpr char sub = '\x1a';

// A leading run of digits ended by ';' or the end: the number and what follows, else -1.
int leading_number(std::string_view text, std::string_view& rest) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value < 0) return -1;
    const std::size_t used = static_cast<std::size_t>(end - text.data());
    if (used < text.size() && text[used] != ';') return -1;
    rest = used < text.size() ? text.substr(used + 1) : std::string_view();
    return value;
}

}  // namespace

void SignalScanner::dispatch_osc(std::vector<TerminalSignal>& out) {
    std::string_view body = osc_;
    std::string_view rest;
    const int code = leading_number(body, rest);
    if (code == 0 || code == 2) {
        out.push_back({TerminalSignal::Kind::title, std::string(rest)});
    } else if (code == 9) {
        // ConEmu's OSC 9;N sub-commands; 4 is progress, the rest are not messages.
        std::string_view args;
        const int sub_command = leading_number(rest, args);
        if (sub_command == 4) {
            std::string_view tail;
            const int state = args.empty() ? 0 : leading_number(args, tail);
            if (state >= 0 && state <= 4) out.push_back({TerminalSignal::Kind::progress, {}, state});
        } else if (sub_command < 0 && !rest.empty()) {
            out.push_back({TerminalSignal::Kind::notice, std::string(rest)});
        }
    } else if (code == 777) {
        // 777;notify;TITLE;BODY: the body says what happened, the title often only who.
        constexpr std::string_view notify = "notify;";
        if (rest.substr(0, notify.size()) == notify) {
            std::string_view fields = rest.substr(notify.size());
            const std::size_t split = fields.find(';');
            std::string_view title = fields.substr(0, split);
            std::string_view text = split == std::string_view::npos ? std::string_view() : fields.substr(split + 1);
            if (text.empty()) text = title;
            if (!text.empty()) out.push_back({TerminalSignal::Kind::notice, std::string(text)});
        }
    }
}

void SignalScanner::feed(std::string_view bytes, std::vector<TerminalSignal>& out) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (state_) {
        case State::ground: {
            // The common case: text and CSI sequences, none of which can hold a signal. Two
            // memchr passes beat one byte loop that tests for both.
            const auto* next_esc = static_cast<const char*>(std::memchr(p, esc, static_cast<std::size_t>(end - p)));
            const char* stop = next_esc ? next_esc : end;
            const auto* next_bel = static_cast<const char*>(std::memchr(p, bel, static_cast<std::size_t>(stop - p)));
            p = next_bel ? next_bel : stop;
            if (p == end) return;
            if (*p == bel)
                out.push_back({TerminalSignal::Kind::bell, {}});
            else
                state_ = State::escape;
            ++p;
            break;
        }
        case State::escape: {
            const char c = *p++;
            if (c == ']') {
                state_ = State::osc;
                osc_.clear();
                osc_overflow_ = false;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                state_ = State::string;  // DCS, SOS, PM, APC: a BEL inside is data
            } else if (c == bel) {
                out.push_back({TerminalSignal::Kind::bell, {}});
                state_ = State::ground;
            } else if (c != esc) {
                state_ = State::ground;
            }
            break;
        }
        case State::osc: {
            const char* stop = p;
            while (stop < end && *stop != bel && *stop != esc && *stop != can && *stop != sub) ++stop;
            if (!osc_overflow_) {
                const std::size_t room = osc_limit - osc_.size();
                const std::size_t n = static_cast<std::size_t>(stop - p);
                osc_.append(p, n < room ? n : room);
                if (n > room) osc_overflow_ = true;
            }
            p = stop;
            if (p == end) return;
            const char c = *p++;
            if (c == bel) {
                dispatch_osc(out);
                state_ = State::ground;
            } else if (c == esc) {
                state_ = State::osc_escape;
            } else {
                state_ = State::ground;  // cancelled
            }
            break;
        }
        case State::osc_escape: {
            if (*p == '\\') {
                ++p;
                dispatch_osc(out);
                state_ = State::ground;
            } else {
                // Any other escape ends the string unfinished; the byte starts a new sequence.
                state_ = State::escape;
            }
            break;
        }
        case State::string: {
            while (p < end && *p != esc && *p != can && *p != sub) ++p;
            if (p == end) return;
            state_ = *p++ == esc ? State::string_escape : State::ground;
            break;
        }
        case State::string_escape: {
            if (*p == '\\') {
                ++p;
                state_ = State::ground;
            } else {
                state_ = State::escape;
            }
            break;
        }
        }
    }
}

}  // namespace vexlor
