#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// What a program tells its terminal about itself, found in its output stream.
struct TerminalSignal {
    enum class Kind {
        title,     // OSC 0 or 2: text is the window title
        notice,    // OSC 9 or OSC 777 notify: text is the message
        progress,  // OSC 9;4: value is the progress state (0 none, 1 normal, 2 error, 3 busy, 4 paused)
        bell,      // BEL outside any control string
        // OSC 7501 "state=working:app=codex": text is the state the program says it is in
        // (idle, working, blocked, done), as Codex reports it.
        state,
    };
    Kind kind;
    std::string text;
    int value = 0;
    bool operator==(const TerminalSignal&) const = default;
};

// A question a program asks its terminal, which the host answers once, as it is asked.
struct TerminalQuery {
    enum class Kind {
        primary_attributes,    // CSI c
        secondary_attributes,  // CSI > c
        status,                // CSI 5 n
        cursor,                // CSI 6 n
        private_cursor,        // CSI ? 6 n
        mode,                  // CSI Ps $ p; value is the mode
        private_mode,          // CSI ? Ps $ p
        color,                 // OSC 10, 11 or 12 with "?"; value is that number
        palette,               // OSC 4 with "?"; value is the colour's index
        setting,               // DCS $ q
    };
    Kind kind;
    int value = 0;
    // An OSC query ended by BEL gets its answer ended by BEL too, as xterm does.
    bool bel = false;
    // Where in the bytes fed the query ended, so the screen can be drawn up to it.
    std::size_t end = 0;
    bool operator==(const TerminalQuery& o) const { return kind == o.kind && value == o.value && bel == o.bel; }
};

// Scans a program's output for signals, across read boundaries: a control string may be split
// anywhere. Bytes are only looked at, never changed. Costs one pass that skips ordinary text
// between escape and bell bytes.
class SignalScanner {
public:
    void feed(std::string_view bytes, std::vector<TerminalSignal>& out);
    // Also collects the queries.
    void feed(std::string_view bytes, std::vector<TerminalSignal>& out, std::vector<TerminalQuery>& queries);

private:
    enum class State : std::uint8_t { ground, escape, csi, osc, osc_escape, string, string_escape };
    void dispatch_osc(std::vector<TerminalSignal>& out, std::vector<TerminalQuery>* queries, bool bel, std::size_t end);
    void feed_bytes(std::string_view bytes, std::vector<TerminalSignal>& out, std::vector<TerminalQuery>* queries);
    void dispatch_csi(std::vector<TerminalQuery>* queries, char final_byte, std::size_t end);

    State state_ = State::ground;
    std::string osc_;
    bool osc_overflow_ = false;
    // A CSI sequence's parameter and intermediate bytes; only short ones can be queries.
    std::string csi_;
    // The start of a DCS string, "P" and what follows; empty in other strings.
    std::string dcs_;
};

}  // namespace vexlor
