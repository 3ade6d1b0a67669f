#include "sessions/leftovers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/state_store.hpp"
#include "platform/process_groups.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

// A process leading its own group that ignores SIGHUP, as an agent program may; ended by the test
// if it is still there.
class Stubborn {
public:
    Stubborn() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::signal(SIGHUP, SIG_IGN);
            ::execl("/bin/sh", "sh", "-c", "trap '' HUP; sleep 60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Stubborn() {
        if (!gone()) ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    long pid() const { return pid_; }
    std::uint64_t start() const {
        for (int i = 0; i < 100; ++i) {
            if (auto s = process_start_time(pid_)) return *s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Ended: a zombie or reaped.
    bool gone() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

private:
    pid_t pid_;
};

TEST(ProcessStartTime, ReadsTheFieldAfterANameWithSpacesAndParentheses) {
    EXPECT_TRUE(process_start_time(::getpid()).has_value());
    EXPECT_FALSE(process_start_time(0).has_value());
    EXPECT_FALSE(process_start_time(-1).has_value());
    EXPECT_EQ(process_start_time(::getpid()), process_start_time(current_process_id()));
}

TEST(SessionLedger, EndsOnlyGroupsOfADeadHostThatAreStillTheSameProcesses) {
    test::TempDir dir;
    StateFile state(dir / "state", "state.json", 1);
    Stubborn orphan, reused, ours;
    const std::uint64_t orphan_start = orphan.start(), reused_start = reused.start(), ours_start = ours.start();
    ASSERT_NE(orphan_start, 0u);
    const Json dead_host = {{"pid", 999999999}, {"start", 1}};
    const Json self = {{"pid", current_process_id()}, {"start", *process_start_time(current_process_id())}};
    state.set("running", Json::array({
                             {{"group", orphan.pid()}, {"start", orphan_start}, {"host", dead_host}},
                             // The id now belongs to a later process: it must not be touched.
                             {{"group", reused.pid()}, {"start", reused_start + 1}, {"host", dead_host}},
                             // A host still running (the window beside serve mode) keeps its own.
                             {{"group", ours.pid()}, {"start", ours_start}, {"host", self}},
                             {{"group", "x"}},
                             "junk",
                         }));
    SessionLedger ledger(state);
    EXPECT_EQ(ledger.end_leftovers(), 1);
    for (int i = 0; i < 200 && !orphan.gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(orphan.gone());
    EXPECT_FALSE(reused.gone());
    EXPECT_FALSE(ours.gone());
    ASSERT_EQ(state.get("running").size(), 1u);
    EXPECT_EQ(state.get("running")[0]["group"], ours.pid());
}

TEST(SessionLedger, NotesGroupsWhileTheyRun) {
    test::TempDir dir;
    StateFile state(dir / "state", "state.json", 1);
    Stubborn a, b;
    a.start();
    b.start();
    SessionLedger ledger(state);
    ledger.started(a.pid());
    ledger.started(b.pid());
    ledger.started(999999999);  // already gone: nothing to note
    ASSERT_EQ(state.get("running").size(), 2u);
    ledger.ended(a.pid());
    ASSERT_EQ(state.get("running").size(), 1u);
    EXPECT_EQ(state.get("running")[0]["group"], b.pid());
    // A later host sees ours as alive and leaves it be.
    SessionLedger later(state);
    EXPECT_EQ(later.end_leftovers(), 0);
    EXPECT_FALSE(b.gone());
    ledger.ended(b.pid());
    EXPECT_TRUE(state.get("running").is_null());
}

}  // namespace
}  // namespace vexlor
