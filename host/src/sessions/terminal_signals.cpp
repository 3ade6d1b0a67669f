/*
 * Reads a program's output in one pass, as a byte-level state machine. Its state and partial
 * strings live in SignalScanner's members, so a sequence split between two feed calls resumes
 * where it stopped. Bells and finished OSC strings become TerminalSignals: titles, notices,
 * progress and state. When the caller passes a query list, short CSI sequences, OSC colour
 * questions and DCS $ q strings also become TerminalQueries. Each query records the offset just
 * past its last byte, counted within the bytes of the feed call that finished it.
 */
#include "sessions/terminal_signals.hpp"

#include <algorithm>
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
    // "2;hi" gives 2 with rest "hi", and "2" gives 2 with an empty rest. "9x;a", "-1" and "" all
    // give -1 and leave rest untouched.
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || value < 0) return -1;
    const std::size_t used = static_cast<std::size_t>(end - text.data());
    if (used < text.size() && text[used] != ';') return -1;
    rest = used < text.size() ? text.substr(used + 1) : std::string_view();
    return value;
}

// Bytes a CSI sequence carries before its final byte; queries need a few.
constexpr std::size_t csi_limit = 32;

// "", "0" or a plain number: the number (0 for none), else -1.
int sole_number(std::string_view text) {
    // An empty text counts as 0, the way a CSI sequence with no parameter does. "12" gives 12, but
    // "1;2" gives -1 because from_chars stops at the ';', so a sequence with several parameters
    // never becomes a query.
    if (text.empty()) return 0;
    int value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

// OSC 10;?;? asks for 10 and 11 at once; OSC 4;1;?;2;? for two palette entries.
void color_queries(int code, std::string_view rest, bool bel, std::size_t end, std::vector<TerminalQuery>& out) {
    using Kind = TerminalQuery::Kind;
    // Splits on ';' into views of rest. An empty rest still yields one empty field.
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t split = rest.find(';');
        fields.push_back(rest.substr(0, split));
        if (split == std::string_view::npos) break;
        rest.remove_prefix(split + 1);
    }
    if (code == 4) {
        // Fields pair up as an index followed by "?", so "1;?;2;?" asks for entries 1 and 2. A
        // pair that sets a colour, or an odd field left over, is skipped. The emptiness check is
        // needed because sole_number reads "" as 0.
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            const int index = sole_number(fields[i]);
            if (fields[i + 1] == "?" && index >= 0 && index < 256 && !fields[i].empty())
                out.push_back({Kind::palette, index, bel, end});
        }
        return;
    }
    // Field i asks about code + i, capped at 12. OSC 11 with "?;?" asks for 11 and 12, and a third
    // "?" would be ignored.
    for (std::size_t i = 0; i < fields.size() && code + static_cast<int>(i) <= 12; ++i)
        if (fields[i] == "?") out.push_back({Kind::color, code + static_cast<int>(i), bel, end});
}

}  // namespace

void SignalScanner::dispatch_csi(std::vector<TerminalQuery>* queries, char final_byte, std::size_t end) {
    using Kind = TerminalQuery::Kind;
    // Without a query list there is nothing to do. A buffer longer than csi_limit was cut while it
    // was collected, so it cannot be a query.
    if (!queries || csi_.size() > csi_limit) return;
    std::string_view body = csi_;
    char prefix = 0;
    if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=' || body[0] == '<')) {
        prefix = body[0];
        body.remove_prefix(1);
    }
    std::string_view intermediates;
    // Intermediates are the bytes 0x20 to 0x2f, and everything from the first of them on is kept
    // apart. For example "?2026$" splits into prefix '?', body "2026" and intermediates "$".
    const std::size_t first_intermediate = body.find_first_of(" !\"#$%&'()*+,-./");
    if (first_intermediate != std::string_view::npos) {
        intermediates = body.substr(first_intermediate);
        body = body.substr(0, first_intermediate);
    }
    const int number = sole_number(body);
    if (number < 0) return;
    // CSI c and CSI 0 c both ask for primary attributes, since an empty body reads as 0.
    if (final_byte == 'c' && intermediates.empty() && number == 0) {
        if (prefix == 0) queries->push_back({Kind::primary_attributes, 0, false, end});
        if (prefix == '>') queries->push_back({Kind::secondary_attributes, 0, false, end});
    } else if (final_byte == 'n' && intermediates.empty()) {
        if (prefix == 0 && number == 5) queries->push_back({Kind::status, 0, false, end});
        if (prefix == 0 && number == 6) queries->push_back({Kind::cursor, 0, false, end});
        if (prefix == '?' && number == 6) queries->push_back({Kind::private_cursor, 0, false, end});
    } else if (final_byte == 'p' && intermediates == "$" && !body.empty()) {
        if (prefix == 0) queries->push_back({Kind::mode, number, false, end});
        if (prefix == '?') queries->push_back({Kind::private_mode, number, false, end});
    }
}

void SignalScanner::dispatch_osc(std::vector<TerminalSignal>& out, std::vector<TerminalQuery>* queries, bool bel,
                                 std::size_t end) {
    // The OSC code decides the branch: "2;build" gives code 2 and rest "build". A body with no
    // leading number gives -1 and matches no branch.
    std::string_view body = osc_;
    std::string_view rest;
    const int code = leading_number(body, rest);
    // Colour questions are read only when the caller collects queries. Otherwise OSC 4 and 10 to
    // 12 match no branch and are dropped.
    if (queries && (code == 4 || (code >= 10 && code <= 12))) {
        color_queries(code, rest, bel, end, *queries);
    } else if (code == 0 || code == 2) {
        out.push_back({TerminalSignal::Kind::title, std::string(rest)});
    } else if (code == 9) {
        // ConEmu's OSC 9;N sub-commands; 4 is progress, the rest are not messages.
        std::string_view args;
        const int sub_command = leading_number(rest, args);
        if (sub_command == 4) {
            std::string_view tail;
            // A bare "9;4" means state 0, and any state outside 0 to 4 is dropped.
            const int state = args.empty() ? 0 : leading_number(args, tail);
            if (state >= 0 && state <= 4) out.push_back({TerminalSignal::Kind::progress, {}, state});
        } else if (sub_command < 0 && !rest.empty()) {
            out.push_back({TerminalSignal::Kind::notice, std::string(rest)});
        }
    } else if (code == 7501) {
        // Fields separated by ':', the state among them.
        constexpr std::string_view key = "state=";
        // Each field that starts with "state=" and carries a value adds one state signal.
        // "state=working:app=codex" yields "working", and a bare "state=" yields nothing.
        for (std::string_view fields = rest; !fields.empty();) {
            const std::size_t split = fields.find(':');
            const std::string_view field = fields.substr(0, split);
            if (field.substr(0, key.size()) == key && field.size() > key.size())
                out.push_back({TerminalSignal::Kind::state, std::string(field.substr(key.size()))});
            fields = split == std::string_view::npos ? std::string_view() : fields.substr(split + 1);
        }
    } else if (code == 777) {
        // 777;notify;TITLE;BODY: the body says what happened, the title often only who.
        constexpr std::string_view notify = "notify;";
        // For "notify;Build;Tests passed" the notice is "Tests passed". With no body the title
        // stands in, and an empty title and body give no notice.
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
    // A null query list makes feed_bytes skip collecting CSI bytes and every branch that makes a
    // query.
    std::vector<TerminalQuery>* none = nullptr;
    feed_bytes(bytes, out, none);
}

void SignalScanner::feed(std::string_view bytes, std::vector<TerminalSignal>& out,
                         std::vector<TerminalQuery>& queries) {
    std::vector<TerminalQuery>* all = &queries;
    feed_bytes(bytes, out, all);
}

void SignalScanner::feed_bytes(std::string_view bytes, std::vector<TerminalSignal>& out,
                               std::vector<TerminalQuery>* queries) {
    const char* p = bytes.data();
    // Offsets are counted from the start of this call's bytes, which is what each query's end
    // records.
    const auto offset = [&bytes](const char* at) { return static_cast<std::size_t>(at - bytes.data()); };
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
            // No ESC or BEL is left, so the rest of this chunk is plain text.
            if (p == end) return;
            if (*p == bel)
                out.push_back({TerminalSignal::Kind::bell, {}});
            else
                state_ = State::escape;
            ++p;
            break;
        }
        case State::escape: {
            // The byte after ESC picks the sequence. ESC ESC stays in this state, and any other
            // byte ends a two-byte escape, which carries no signal.
            const char c = *p++;
            if (c == '[') {
                state_ = State::csi;
                csi_.clear();
            } else if (c == ']') {
                state_ = State::osc;
                osc_.clear();
                osc_overflow_ = false;
            } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                state_ = State::string;  // DCS, SOS, PM, APC: a BEL inside is data
                dcs_.clear();
                // Only a DCS records its introducer, which is how the string states tell a DCS
                // from SOS, PM and APC.
                if (c == 'P') dcs_.push_back('P');
            } else if (c == bel) {
                out.push_back({TerminalSignal::Kind::bell, {}});
                state_ = State::ground;
            } else if (c != esc) {
                state_ = State::ground;
            }
            break;
        }
        case State::csi: {
            // Parameters and intermediates in one run: coloured output is mostly such sequences.
            const char* start = p;
            while (p < end && *p >= 0x20 && *p <= 0x3f) ++p;
            // At most csi_limit + 1 bytes are kept, so a size above the limit marks a sequence too
            // long to be a query, and dispatch_csi then ignores it.
            if (queries && csi_.size() <= csi_limit)
                csi_.append(start,
                            std::min<std::size_t>(static_cast<std::size_t>(p - start), csi_limit + 1 - csi_.size()));
            if (p == end) return;
            const char c = *p++;
            // Bytes 0x40 to 0x7e are final bytes, and offset(p) points just past the final byte.
            if (c >= 0x40 && c <= 0x7e) {
                dispatch_csi(queries, c, offset(p));
                state_ = State::ground;
            } else if (c == esc) {
                state_ = State::escape;
            } else if (c == can || c == sub) {
                state_ = State::ground;
            } else if (c == bel) {
                out.push_back({TerminalSignal::Kind::bell, {}});
            } else if (c >= 0x20 && csi_.size() <= csi_limit) {
                csi_.push_back(c);
            }
            break;
        }
        case State::osc: {
            // The string is copied up to its end in one run, keeping at most osc_limit bytes. Once
            // the limit is reached the rest is dropped, but the cut string is still dispatched
            // when it ends.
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
                dispatch_osc(out, queries, true, offset(p));
                state_ = State::ground;
            } else if (c == esc) {
                state_ = State::osc_escape;
            } else {
                // CAN or SUB drop the string without any signal.
                state_ = State::ground;  // cancelled
            }
            break;
        }
        case State::osc_escape: {
            if (*p == '\\') {
                ++p;
                dispatch_osc(out, queries, false, offset(p));
                state_ = State::ground;
            } else {
                // Any other escape ends the string unfinished; the byte starts a new sequence.
                state_ = State::escape;
            }
            break;
        }
        case State::string: {
            // Inside DCS, SOS, PM and APC only ESC, CAN and SUB stop the run, so a BEL there
            // neither rings nor ends the string.
            const char* start = p;
            while (p < end && *p != esc && *p != can && *p != sub) ++p;
            // Only a DCS's first bytes say whether it asks something.
            if (!dcs_.empty() && dcs_.size() < 4)
                dcs_.append(start, std::min<std::size_t>(static_cast<std::size_t>(p - start), 4 - dcs_.size()));
            if (p == end) return;
            // ESC may begin the terminator, while CAN or SUB cancel the string.
            state_ = *p++ == esc ? State::string_escape : State::ground;
            break;
        }
        case State::string_escape: {
            // Only a DCS that began "P$q", with no parameters before $q, counts as a setting
            // query. The setting's name after it is not kept.
            if (*p == '\\') {
                ++p;
                // DECRQSS: DCS $ q NAME ST.
                if (queries && dcs_.size() >= 3 && dcs_.compare(0, 3, "P$q") == 0)
                    queries->push_back({TerminalQuery::Kind::setting, 0, false, offset(p)});
                state_ = State::ground;
            } else {
                // Any other byte after ESC ends the string. p is not advanced, so that byte is
                // read again as the start of an escape sequence.
                state_ = State::escape;
            }
            break;
        }
        }
    }
}

}  // namespace vexlor
