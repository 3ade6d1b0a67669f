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
    };
    Kind kind;
    std::string text;
    int value = 0;
    bool operator==(const TerminalSignal&) const = default;
};

// Scans a program's output for signals, across read boundaries: a control string may be split
// anywhere. Bytes are only looked at, never changed. Costs one pass that skips ordinary text
// between escape and bell bytes.
class SignalScanner {
public:
    void feed(std::string_view bytes, std::vector<TerminalSignal>& out);

private:
    enum class State : std::uint8_t { ground, escape, osc, osc_escape, string, string_escape };
    void dispatch_osc(std::vector<TerminalSignal>& out);

    State state_ = State::ground;
    std::string osc_;
    bool osc_overflow_ = false;
};

}  // namespace vexlor
