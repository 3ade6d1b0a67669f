/*
 * Tests the pieces that turn a session's terminal output into an agent status. SignalScanner picks
 * bells, titles, notices, progress, reported states and terminal queries out of a byte stream, and
 * must find the same ones however the reads split it. read_title interprets a title's leading
 * glyph and words. StatusMachine combines those signals with Enter, output, ticks, hooks and
 * screen lines into a status, summary and reason, using a clock the caller passes in. ScreenModel
 * renders bytes into a grid and reads its last meaningful line and whether a menu is showing.
 */
#include <gtest/gtest.h>

#include "sessions/screen_model.hpp"
#include "sessions/status_machine.hpp"
#include "sessions/terminal_signals.hpp"

namespace vexlor::test {
namespace {

using Kind = TerminalSignal::Kind;
using namespace std::chrono_literals;

// One scanner receives every chunk, so any partial escape it holds between feed calls is
// exercised, and the signals from all chunks collect in order in one vector.
std::vector<TerminalSignal> scan(const std::vector<std::string>& chunks) {
    SignalScanner scanner;
    std::vector<TerminalSignal> out;
    for (const std::string& c : chunks) scanner.feed(c, out);
    return out;
}

// The cases also pin what yields nothing: CSI sequences, OSC 1, OSC 8 hyperlinks, unknown OSC 9
// and 777 sub-commands, and a BEL inside DCS or APC strings. A cancelled OSC, or one broken off by
// another escape, yields no title, so its later BEL counts as a plain bell. For OSC 9;4 the number
// after the 4 becomes the signal's third field, and a value after it, such as 50, is not kept.
TEST(SignalScanner, FindsSignalsWhereverReadsSplitThem) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<TerminalSignal> expected;
    };
    const Case cases[] = {
        {"plain text and CSI", "hello \x1b[31mred\x1b[0m \x1b[9Gmoved", {}},
        {"bell", "done\x07", {{Kind::bell, {}}}},
        {"title ended by BEL", "\x1b]0;\xe2\xa0\x82 Fixing tests\x07", {{Kind::title, "\xe2\xa0\x82 Fixing tests"}}},
        {"title ended by ST", "\x1b]2;Ready\x1b\\after", {{Kind::title, "Ready"}}},
        {"empty title", "\x1b]0;\x07", {{Kind::title, ""}}},
        {"icon name only is no title", "\x1b]1;icon\x07", {}},
        {"OSC 9 notice", "\x1b]9;Approve running make?\x07", {{Kind::notice, "Approve running make?"}}},
        {"OSC 9 progress",
         "\x1b]9;4;3;\x07\x1b]9;4;1;50\x1b\\\x1b]9;4;0\x07",
         {{Kind::progress, {}, 3}, {Kind::progress, {}, 1}, {Kind::progress, {}, 0}}},
        {"OSC 9 other sub-command is no notice", "\x1b]9;1;500\x07", {}},
        {"OSC 9 text starting with a number", "\x1b]9;3 files changed\x07", {{Kind::notice, "3 files changed"}}},
        {"OSC 777 with body", "\x1b]777;notify;Codex;Turn complete\x07", {{Kind::notice, "Turn complete"}}},
        {"OSC 777 title only", "\x1b]777;notify;Needs input\x07", {{Kind::notice, "Needs input"}}},
        {"OSC 777 other verb", "\x1b]777;preexec\x07", {}},
        {"BEL inside DCS is data", "\x1bPq#0;2;0;0;0\x07more\x1b\\\x07", {{Kind::bell, {}}}},
        {"BEL inside APC is data", "\x1b_Gf=100\x07\x1b\\", {}},
        {"cancelled OSC", "\x1b]0;half\x18text\x07", {{Kind::bell, {}}}},
        {"OSC cut by another escape", "\x1b]0;half\x1b[31mx\x07", {{Kind::bell, {}}}},
        {"a reported state", "\x1b]7501;state=blocked:app=codex:kind=permission\x07", {{Kind::state, "blocked"}}},
        {"hyperlink is no signal", "\x1b]8;;https://x.test\x07link\x1b]8;;\x07", {}},
    };
    // Each case must give identical results whole, split once at every inner byte, and fed one
    // byte per call.
    for (const Case& c : cases) {
        EXPECT_EQ(scan({c.stream}), c.expected) << c.name << " (whole)";
        // The same stream cut at every byte, and fed one byte at a time.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut)
            EXPECT_EQ(scan({c.stream.substr(0, cut), c.stream.substr(cut)}), c.expected) << c.name << " cut " << cut;
        // Single-byte chunks make every escape assemble across many feed calls, which a single
        // split does not cover for sequences with several bytes on each side of the cut.
        std::vector<std::string> bytes;
        for (char ch : c.stream) bytes.emplace_back(1, ch);
        EXPECT_EQ(scan(bytes), c.expected) << c.name << " bytewise";
    }
}

// Same as scan but uses the three-argument feed and keeps only the queries; the signals vector is
// just scratch space.
std::vector<TerminalQuery> queries_in(const std::vector<std::string>& chunks) {
    SignalScanner scanner;
    std::vector<TerminalSignal> signals;
    std::vector<TerminalQuery> out;
    for (const std::string& c : chunks) scanner.feed(c, signals, out);
    return out;
}

// Queries cover device attributes in primary and secondary form with or without 0, status and
// cursor reports including the private form, mode requests with their mode number, a setting
// request, and OSC 10, 11 and 4 colour queries marked by '?'. Setting a colour or palette entry is
// no query. In these cases the bool is true exactly for queries ended by BEL and false for those
// ended by ST, and a second '?' after OSC 10 asks for colour 11 as well.
TEST(SignalScanner, FindsTerminalQueriesWhereverReadsSplitThem) {
    using Q = TerminalQuery::Kind;
    struct Case {
        const char* name;
        std::string stream;
        std::vector<TerminalQuery> expected;
    };
    const Case cases[] = {
        {"styles, moves and modes set are no queries", "\x1b[31mx\x1b[2J\x1b[?2004h\x1b[6;1H\x1b]10;#fff\x07", {}},
        {"device attributes",
         "\x1b[c\x1b[0c\x1b[>c\x1b[>0c",
         {{Q::primary_attributes}, {Q::primary_attributes}, {Q::secondary_attributes}, {Q::secondary_attributes}}},
        {"status and cursor reports", "\x1b[5n\x1b[6n\x1b[?6n", {{Q::status}, {Q::cursor}, {Q::private_cursor}}},
        {"mode requests", "\x1b[?2026$p\x1b[4$p", {{Q::private_mode, 2026}, {Q::mode, 4}}},
        {"setting request", "\x1bP$qm\x1b\\", {{Q::setting}}},
        {"colours, ended by BEL or ST",
         "\x1b]11;?\x07\x1b]10;?;?\x1b\\",
         {{Q::color, 11, true}, {Q::color, 10}, {Q::color, 11}}},
        {"palette entries", "\x1b]4;1;?;200;?;3;rgb:0/0/0\x07", {{Q::palette, 1, true}, {Q::palette, 200, true}}},
        {"a query cut by another escape is none", "\x1b[6\x1b[31m", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(queries_in({c.stream}), c.expected) << c.name << " (whole)";
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut)
            EXPECT_EQ(queries_in({c.stream.substr(0, cut), c.stream.substr(cut)}), c.expected)
                << c.name << " cut " << cut;
    }
    // Where each ends, for drawing the screen up to it.
    const auto found = queries_in({"ab\x1b[6nc\x1b]11;?\x07"});
    ASSERT_EQ(found.size(), 2u);
    // end is the offset just past the query's last byte: "ab" fills 0 and 1 and the cursor report
    // fills 2 to 5, giving 6; "c" is 6 and the colour query runs from 7 through its BEL at 13,
    // giving 14.
    EXPECT_EQ(found[0].end, 6u);
    EXPECT_EQ(found[1].end, 14u);
}

// A title of 1 MiB that ends only at the final BEL still gives exactly one title signal, but its
// text is cut below 8192 bytes; the test bounds only the reported text.
TEST(SignalScanner, RunawayStringIsCutNotKept) {
    std::string stream = "\x1b]0;" + std::string(1 << 20, 'x') + "\x07";
    const auto out = scan({stream});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Kind::title);
    EXPECT_LT(out[0].text.size(), 8192u);
}

// has_status says whether the title itself carries a status, and the status is checked only then.
// text is what remains as a task description: empty when the title holds just a glyph with a
// program name or a status phrase, the whole title when neither glyph nor known wording is found.
// A bare program name counts as idle in some cases and as no status in others, and blank titles
// give no status and no text.
TEST(TitleReading, StatusGlyphsAndMeaningfulText) {
    struct Case {
        std::string title;
        bool has_status;
        AgentStatus status;
        std::string text;
    };
    const Case cases[] = {
        {"\xe2\x9c\xb3 Claude Code", true, AgentStatus::idle, ""},
        {"\xe2\xa0\x90 Fix the login bug", true, AgentStatus::working, "Fix the login bug"},
        {"\xe2\x9c\xb3 Fix the login bug", true, AgentStatus::idle, "Fix the login bug"},
        {"\xe2\x9c\xa6  Working\xe2\x80\xa6 (game)", true, AgentStatus::working, ""},
        {"\xe2\x9c\x8b  Action Required (game)", true, AgentStatus::waiting, ""},
        {"\xe2\x97\x87  Ready (game)", true, AgentStatus::idle, ""},
        {"Action Required", true, AgentStatus::waiting, ""},
        // OpenCode, GitHub Copilot CLI and Qwen Code name themselves (Qwen Code with the folder).
        {"OpenCode", false, AgentStatus::idle, ""},
        {"GitHub Copilot", false, AgentStatus::idle, ""},
        {"[ x ] build", false, AgentStatus::idle, "[ x ] build"},
        {"Qwen - game", true, AgentStatus::idle, ""},
        {"\xe2\x97\x90\xef\xb8\x8e Qwen - game", true, AgentStatus::working, ""},
        {"\xe2\x9c\xb3\xef\xb8\x8e Qwen - game", true, AgentStatus::waiting, ""},
        {"\xe2\x97\x90 Claude Code", true, AgentStatus::working, ""},
        {"[ ! ] Action Required | Fix the login | game", true, AgentStatus::waiting, ""},
        {"OC | Fix the login", false, AgentStatus::idle, ""},
        {"vim notes.txt", false, AgentStatus::idle, "vim notes.txt"},
        {"  ", false, AgentStatus::idle, ""},
    };
    for (const Case& c : cases) {
        const TitleReading r = read_title(c.title);
        EXPECT_EQ(r.has_status, c.has_status) << c.title;
        if (c.has_status) {
            EXPECT_EQ(r.status, c.status) << c.title;
        }
        EXPECT_EQ(r.text, c.text) << c.title;
    }
}

// One step of a session's life: what happened, after how long, and the status that follows.
struct Step {
    enum class What {
        output,
        enter,
        tick,
        title,
        notice,
        progress,
        bell,
        state,
        hook_working,
        hook_waiting,
        hook_idle
    };
    What what;
    // Delay added to the synthetic clock before this step, so each step's time is the running sum
    // of all afters so far.
    std::chrono::milliseconds after;
    // Status the machine must report right after this step is applied.
    AgentStatus expected;
    // Title, notice or state text, a hook's message, or for progress the decimal value parsed by
    // std::stoi.
    std::string text = {};
    StatusSignal signal = StatusSignal::screen;
};

// Drives a fresh StatusMachine on a synthetic timeline starting at one real instant, so quiet
// periods are exact and nothing sleeps. Status is compared by name so a failure prints readable
// values with the case name and step index.
void run(const char* name, const std::vector<Step>& steps) {
    const auto start = StatusMachine::Clock::now();
    StatusMachine m(start);
    auto now = start;
    int index = 0;
    for (const Step& s : steps) {
        now += s.after;
        using W = Step::What;
        switch (s.what) {
        case W::output: m.output(now); break;
        case W::enter: m.enter(now); break;
        case W::tick: m.tick(now); break;
        case W::title: m.terminal_signal({Kind::title, s.text}, now); break;
        case W::notice: m.terminal_signal({Kind::notice, s.text}, now); break;
        // The progress value goes in the signal's third field, matching what the scanner produces
        // for OSC 9;4.
        case W::progress: m.terminal_signal({Kind::progress, {}, std::stoi(s.text)}, now); break;
        case W::bell: m.terminal_signal({Kind::bell, {}}, now); break;
        case W::state: m.terminal_signal({Kind::state, s.text}, now); break;
        case W::hook_working: m.hook(AgentStatus::working, s.text, now); break;
        case W::hook_waiting: m.hook(AgentStatus::waiting, s.text, now); break;
        case W::hook_idle: m.hook(AgentStatus::idle, s.text, now); break;
        }
        EXPECT_EQ(status_name(m.status()), std::string(status_name(s.expected))) << name << " step " << index;
        ++index;
    }
}

// The step timings bound the quiet timeouts without fixing them: a first screen is still working
// after 1000 ms of quiet and idle at 1600 ms, while a turn started by Enter is still working 1900
// ms after its last output and is idle 2000 ms after an Enter that drew nothing.
TEST(StatusMachine, RulesForEachKindOfSignal) {
    using W = Step::What;
    using S = AgentStatus;
    const std::string spinner = "\xe2\xa0\x82 Working on it";
    const std::string done = "\xe2\x9c\xb3 Claude Code";
    // A custom program with no signals of its own waits at its prompt, not for an answer.
    run("first screen then quiet is at its prompt", {
                                                        {W::output, 0ms, S::working},
                                                        {W::tick, 1000ms, S::working},
                                                        {W::tick, 600ms, S::idle},
                                                    });
    // Output 1000 ms apart restarts the quiet period each time, so the tick 1000 ms after the last
    // output is still working.
    run("output that keeps coming is not a question", {
                                                          {W::output, 0ms, S::working},
                                                          {W::output, 1000ms, S::working},
                                                          {W::tick, 1000ms, S::working},
                                                      });
    // Before anything is drawn the machine reports working, and 5000 ms without output does not
    // change that.
    run("nothing drawn yet is no question", {{W::tick, 5000ms, S::working}});
    run("Enter works until quiet", {
                                       {W::output, 0ms, S::working},
                                       {W::tick, 2000ms, S::idle},
                                       {W::enter, 10ms, S::working},
                                       {W::output, 500ms, S::working},
                                       {W::tick, 1900ms, S::working},
                                       {W::tick, 200ms, S::idle},
                                       {W::enter, 1000ms, S::working},
                                       {W::tick, 2000ms, S::idle},
                                   });
    run("title spinner, then done",
        {
            {W::title, 0ms, S::working, spinner},
            {W::title, 100ms, S::idle, done},
            // Quiet after a title's working does not end the turn: the title says when it ends.
            {W::title, 100ms, S::working, spinner},
            {W::tick, 5000ms, S::working},
            {W::title, 100ms, S::idle, done},
        });
    // Once a title has decided the status, later output and 3000 ms of quiet leave it idle instead
    // of applying the first-screen timing.
    run("title decides, so the first-screen rule is off", {
                                                              {W::title, 0ms, S::idle, done},
                                                              {W::output, 0ms, S::idle},
                                                              {W::tick, 3000ms, S::idle},
                                                          });
    // A notice turns working into waiting; Enter counts as the answer and returns to working, and
    // a second notice waits again.
    run("a notice needs the user", {
                                       {W::enter, 0ms, S::working},
                                       {W::notice, 100ms, S::waiting, "Approve?"},
                                       {W::enter, 100ms, S::working},
                                       {W::notice, 100ms, S::waiting, "Approve again?"},
                                   });
    // A bell means waiting even when it comes after the turn has already gone idle through 2500 ms
    // of quiet.
    run("a bell needs the user", {
                                     {W::enter, 0ms, S::working},
                                     {W::bell, 100ms, S::waiting},
                                     {W::enter, 100ms, S::working},
                                     {W::tick, 2500ms, S::idle},
                                     {W::bell, 100ms, S::waiting},
                                 });
    // After a notice has been seen, a later bell is ignored and the session stays working.
    run("a bell does not undo what a notice covers", {
                                                         {W::notice, 0ms, S::waiting, "Approve?"},
                                                         {W::enter, 100ms, S::working},
                                                         {W::bell, 100ms, S::working},
                                                     });
    // Codex's state report, with its spinner title still turning while it waits for an approval.
    run("a reported state outranks the title", {
                                                   {W::state, 0ms, S::idle, "idle"},
                                                   {W::title, 100ms, S::idle, spinner},
                                                   {W::enter, 100ms, S::working},
                                                   {W::state, 0ms, S::working, "working"},
                                                   {W::title, 100ms, S::working, spinner},
                                                   {W::notice, 100ms, S::working, "Approval requested: make"},
                                                   {W::state, 0ms, S::waiting, "blocked"},
                                                   {W::title, 100ms, S::waiting, spinner},
                                                   {W::state, 100ms, S::working, "working"},
                                                   {W::state, 100ms, S::idle, "done"},
                                                   {W::state, 100ms, S::idle, "unheard-of"},
                                               });
    // Progress value 3 and 1 count as working, 2 as waiting and 0 as idle.
    run("progress", {
                        {W::progress, 0ms, S::working, "3"},
                        {W::progress, 100ms, S::working, "1"},
                        {W::progress, 100ms, S::waiting, "2"},
                        {W::progress, 100ms, S::idle, "0"},
                    });
    // Once hooks report, a spinning title or a bell no longer changes the status, and after
    // hook_idle the spinner does not restart work. A turn Enter starts during a hook's wait ends
    // after 2500 ms of quiet, but once a hook reports working, 5000 ms of quiet leave it working.
    run("hooks outrank titles and bells for what they cover",
        {
            {W::hook_working, 0ms, S::working},
            {W::hook_waiting, 100ms, S::waiting, "Claude needs your permission"},
            // The title keeps spinning under a permission question; the bell repeats it.
            {W::title, 100ms, S::waiting, spinner},
            {W::bell, 100ms, S::waiting},
            {W::hook_idle, 100ms, S::idle},
            {W::title, 100ms, S::idle, spinner},
            // Enter answers a question even where hooks rule; quiet ends only that turn.
            {W::hook_waiting, 100ms, S::waiting, "again"},
            {W::enter, 100ms, S::working},
            {W::tick, 2500ms, S::idle},
            {W::enter, 100ms, S::working},
            {W::hook_working, 100ms, S::working},
            {W::tick, 5000ms, S::working},
        });
    // Timeline: a done title at 200 ms does not end the hook's turn, and the hook's waiting at
    // 1700 ms survives 5000 ms of quiet. In the broken-off turn the done title arrives at 7000 ms
    // and takes effect between 2900 and 3100 ms later, at the tick at 10100 ms.
    run("a title's done during a hook's turn waits for the hook",
        {
            {W::title, 0ms, S::idle, done},
            {W::hook_working, 100ms, S::working},
            {W::title, 100ms, S::working, done},
            {W::tick, 1000ms, S::working},
            {W::hook_waiting, 500ms, S::waiting, "Claude needs your permission"},
            {W::tick, 5000ms, S::waiting},
            // Broken off: no hook comes, and the title ends the turn.
            {W::enter, 100ms, S::working},
            {W::hook_working, 100ms, S::working},
            {W::title, 100ms, S::working, done},
            {W::tick, 2900ms, S::working},
            {W::tick, 200ms, S::idle},
        });
    // A hook that has only ever reported idle takes over just that case: Enter still gives working
    // and a notice still gives waiting.
    run("a hook that covers one status leaves the others to weaker signals",
        {
            {W::enter, 0ms, S::working},
            {W::hook_idle, 100ms, S::idle},
            {W::enter, 100ms, S::working},
            {W::notice, 100ms, S::waiting, "Approve?"},
            {W::enter, 100ms, S::working},
            {W::hook_idle, 100ms, S::idle},
        });
}

// Summary ranks a hook's message above a notice, a notice above a title's task text, and that
// above the last screen line; a title with no task text leaves the screen line in place. reason
// holds the notice only while it is current, and Enter clears it, so the summary falls back to the
// title's task text.
TEST(StatusMachine, SummaryPrefersTheAgentsWordsThenTitleThenScreen) {
    const auto t = StatusMachine::Clock::now();
    StatusMachine m(t);
    EXPECT_EQ(m.summary(), "");
    EXPECT_TRUE(m.screen_line("Do you trust the files in this folder?"));
    EXPECT_EQ(m.summary(), "Do you trust the files in this folder?");
    EXPECT_TRUE(m.terminal_signal({Kind::title, "\xe2\x9c\xb3 Claude Code"}, t));  // names only the program
    EXPECT_EQ(m.status(), AgentStatus::idle);
    EXPECT_EQ(m.summary(), "Do you trust the files in this folder?");
    EXPECT_TRUE(m.terminal_signal({Kind::title, "\xe2\xa0\x82 Refactor the store"}, t));
    EXPECT_EQ(m.summary(), "Refactor the store");
    EXPECT_TRUE(m.terminal_signal({Kind::notice, "Approve running make?"}, t));
    EXPECT_EQ(m.summary(), "Approve running make?");
    EXPECT_EQ(m.reason(), "Approve running make?");
    // A new turn drops the message about the last one.
    EXPECT_TRUE(m.enter(t));
    EXPECT_EQ(m.summary(), "Refactor the store");
    EXPECT_EQ(m.reason(), "");
    EXPECT_TRUE(m.hook(AgentStatus::idle, "All tests pass now.", t));
    EXPECT_EQ(m.summary(), "All tests pass now.");
}

// Codex sends its approval request as a notice just before it reports that it is blocked.
TEST(StatusMachine, AStateReportedWaitGivesTheNoticeBeforeItAsReason) {
    const auto now = StatusMachine::Clock::now();
    StatusMachine m(now);
    m.terminal_signal({Kind::state, "working"}, now);
    m.terminal_signal({Kind::notice, "Approval requested: make"}, now);
    EXPECT_EQ(m.status(), AgentStatus::working);
    m.terminal_signal({Kind::state, "blocked"}, now);
    EXPECT_EQ(m.status(), AgentStatus::waiting);
    EXPECT_EQ(m.reason(), "Approval requested: make");
    m.terminal_signal({Kind::state, "working"}, now);
    m.terminal_signal({Kind::notice, "Renamed the files."}, now);
    m.terminal_signal({Kind::state, "done"}, now);
    EXPECT_EQ(m.status(), AgentStatus::idle);
    EXPECT_EQ(m.reason(), "");
    EXPECT_EQ(m.summary(), "Renamed the files.");
}

TEST(StatusMachine, AMenuOnTheScreenOfADoneProgramWaitsForAPick) {
    const auto t = StatusMachine::Clock::now();
    StatusMachine m(t);
    EXPECT_TRUE(m.terminal_signal({Kind::title, "\xe2\x97\x87  Ready (game)"}, t));  // Gemini CLI's idle title
    EXPECT_EQ(m.status(), AgentStatus::idle);
    // The second argument tells the machine that a menu is on the screen; at idle under a title,
    // that alone makes the status waiting.
    EXPECT_TRUE(m.screen_line("Do you trust the files in this folder?", true));
    EXPECT_EQ(m.status(), AgentStatus::waiting);
    // signal() names which source set the current status: the screen here, the title again once
    // the menu is gone.
    EXPECT_EQ(m.signal(), StatusSignal::screen);
    EXPECT_EQ(m.summary(), "Do you trust the files in this folder?");
    // The title saying Ready again does not end the wait; the menu going away does.
    EXPECT_FALSE(m.terminal_signal({Kind::title, "\xe2\x97\x87  Ready (game)"}, t));
    EXPECT_EQ(m.status(), AgentStatus::waiting);
    EXPECT_TRUE(m.screen_line("Type your message", false));
    EXPECT_EQ(m.status(), AgentStatus::idle);
    EXPECT_EQ(m.signal(), StatusSignal::title);
    // A blank screen keeps the last line and shows no menu.
    EXPECT_TRUE(m.screen_line("Pick one", true));
    EXPECT_TRUE(m.screen_line("", false));
    EXPECT_EQ(m.status(), AgentStatus::idle);
    EXPECT_EQ(m.summary(), "Pick one");
    // While working, a menu on the screen is the program's own business.
    EXPECT_TRUE(m.enter(t));
    // While working, screen_line with a menu returns false and leaves the status alone.
    EXPECT_FALSE(m.screen_line("Pick one", true));
    EXPECT_EQ(m.status(), AgentStatus::working);
}

// Codex 0.177 leaves its approval menu on the screen for a moment after it reports the turn done.
TEST(StatusMachine, AMenuLeftOnTheScreenOfAProgramThatReportsItsStateIsNoQuestion) {
    const auto t = StatusMachine::Clock::now();
    StatusMachine m(t);
    m.terminal_signal({Kind::state, "working"}, t);
    m.terminal_signal({Kind::notice, "Approval requested: make"}, t);
    m.terminal_signal({Kind::state, "blocked"}, t);
    m.screen_line("Would you like to run the following command?", true);
    EXPECT_EQ(m.status(), AgentStatus::waiting);
    m.terminal_signal({Kind::state, "working"}, t);
    m.terminal_signal({Kind::notice, "Ran it."}, t);
    m.terminal_signal({Kind::state, "done"}, t);
    EXPECT_EQ(m.status(), AgentStatus::idle);
    EXPECT_EQ(m.summary(), "Ran it.");
    m.screen_line("Ran it.", false);
    EXPECT_EQ(m.status(), AgentStatus::idle);
}

// Rules pinned here: box drawing, prompt markers and spinner frames are trimmed; blank lines, bare
// addresses, key-hint footers and input boxes are passed over; under a menu the question above the
// choices is read, skipping explanation lines, else the line above the choices, else the last
// choice. A numbered list followed by a prompt or an input box is no menu.
TEST(ScreenModel, LastLineIsRenderedNotStripped) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
        bool menu = false;
    };
    const Case cases[] = {
        {"words placed by cursor moves", "\x1b[2J\x1b[5;1HPlease\x1b[9Gvisit\x1b[15Ghttps://example.test",
         "Please  visit https://example.test"},
        {"box and prompt trimmed",
         "\x1b[1;1H\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\r\n\xe2\x94\x82 \xe2\x9d\xaf Do you trust this "
         "folder? \xe2\x94\x82\r\n\xe2\x95\xb0\xe2\x94\x80\xe2\x94\x80\xe2\x95\xaf\r\n",
         "Do you trust this folder?"},
        {"blank lines below are skipped", "first\r\nsecond\r\n\r\n\r\n", "second"},
        {"erased text is gone", "keep\r\ngone\x1b[2K\r\n", "keep"},
        {"only decoration", "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\r\n> \r\n", ""},
        {"trailing figures kept", "progress 50%", "progress 50%"},
        {"a menu gives its question",
         "Do you trust the files in this folder?\r\n\r\n\xe2\x97\x8f 1. Trust folder\r\n  2. Trust parent\r\n  3. "
         "Don't trust\r\n",
         "Do you trust the files in this folder?", true},
        {"a menu alone gives its last choice", "1. Yes\r\n2. No\r\n", "2. No", true},
        {"the question above an explanation",
         "Do you trust this folder?\r\n\r\nHooks in it may run code\r\non your behalf.\r\n1. Trust\r\n2. Leave\r\n",
         "Do you trust this folder?", true},
        {"no question: the line above the menu", "Pick a model\r\n1. Fast\r\n2. Deep\r\n", "Pick a model", true},
        {"key hints under a menu are passed over",
         "Do you trust the files in this folder?\r\n\xe2\x9d\xaf 1. Yes\r\n  2. No (Esc)\r\n\r\n"
         "\xe2\x86\x91/\xe2\x86\x93 to navigate \xc2\xb7 esc to cancel\r\n",
         "Do you trust the files in this folder?", true},
        {"a list answered above the prompt is no menu", "1. Yes\r\n2. No\r\nme@box:~$ ", "me@box:~$"},
        {"a list above a bare prompt is no menu", "Which one?\r\n1. Yes\r\n2. No\r\n$ ", "Which one?"},
        {"a list above an input box is no menu",
         "1. Add tests\r\n2. Ship\r\n\xe2\x95\xad\xe2\x94\x80\xe2\x95\xae\r\n\xe2\x94\x82 > "
         "\xe2\x94\x82\r\n\xe2\x95\xb0\xe2\x94\x80\xe2\x95\xaf\r\n",
         "2. Ship"},
        {"a numbered sentence is no menu", "Step 2.5 of the build\r\n", "Step 2.5 of the build"},
        {"a bare address is passed over", "Not available in your region.\r\nhttps://example.test/regions\r\n",
         "Not available in your region."},
        {"a footer of key hints is passed over", "Done: 3 files.\r\nauto-accept edits (shift + tab to cycle)\r\n",
         "Done: 3 files."},
        // Claude Code, Gemini CLI and Codex at their prompts: the input box and its footer are
        // passed over, the answer above them read, a past prompt higher up kept as history.
        {"an input box and its footer",
         "\xe2\x9d\xaf fix it\r\n\xe2\x97\x8f All done.\r\n\xe2\x94\x80\xe2\x94\x80\r\n\xe2\x9d\xaf \r\n"
         "\xe2\x94\x80\xe2\x94\x80\r\n  \xe2\x8f\xb5\xe2\x8f\xb5 auto mode on (shift+tab to cycle)",
         "All done."},
        {"a hint in the input box",
         "\xe2\x9c\xa6 Done it.\r\n Shift+Tab to accept edits\r\n >   Type your message\r\n ~/game   no sandbox",
         "Done it."},
        {"a menu under a past prompt",
         "> run it\r\nAllow execution of [Shell]?\r\n\xe2\x97\x8f 1. Allow once\r\n  2. No (esc)\r\n",
         "Allow execution of [Shell]?", true},
        // OpenCode: its input box ends in a half-block edge; its permission question has no numbers.
        {"a box with a half-block bottom",
         "   All done.\r\n   \xe2\x96\xa3  Build \xc2\xb7 model\r\n\xe2\x94\x83  Build\r\n"
         "\xe2\x95\xb9\xe2\x96\x80\xe2\x96\x80\r\n  ~/game  ctrl+p commands",
         "All done."},
        {"a spinner's line under a menu",
         "Allow execution of: 'make'?\r\n\xe2\x80\xba 1. Yes\r\n  2. No (esc)\r\n\xe2\xa0\x8f Waiting for user "
         "confirmation...",
         "Allow execution of: 'make'?", true},
        {"a spinner's frame is no text", "\xe2\xa0\x8f Reading the files", "Reading the files"},
        {"choices with a line each saying what they mean",
         "Choose how to sign in.\r\n> 1. With a browser\r\n     Opens a page\r\n  2. With a key\r\n     Paste it\r\n"
         "  Press enter to continue",
         "Choose how to sign in.", true},
        {"choices without numbers under a question",
         "Is this a folder or one you trust?\r\nIt can run code.\r\n"
         "\xe2\x9d\xaf No, exit\r\n  Yes, I trust this folder",
         "Is this a folder or one you trust?", true},
        {"a question without numbers",
         "\xe2\x94\x83 \xe2\x96\xb3 Permission required\r\n\xe2\x94\x83 $ make\r\n"
         "\xe2\x94\x83  Allow once   Reject",
         "\xe2\x96\xb3 Permission required", true},
    };
    for (const Case& c : cases) {
        // The grid is 40 columns by 8 rows, so longer text would wrap. In the cursor-move case,
        // "Please" fills columns 1 to 6, CSI 9G jumps to column 9 and leaves two blanks, "visit"
        // ends at 13, and CSI 15G leaves one blank, which gives the expected spacing.
        ScreenModel screen(40, 8);
        screen.feed(c.bytes);
        // read() renders the current grid, returning the chosen line and whether the lines above
        // it form a menu.
        const ScreenModel::Reading reading = screen.read();
        EXPECT_EQ(reading.line, c.line) << c.name;
        EXPECT_EQ(reading.menu, c.menu) << c.name;
    }
}

}  // namespace
}  // namespace vexlor::test
