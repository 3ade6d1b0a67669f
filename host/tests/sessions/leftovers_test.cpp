#include "sessions/leftovers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/state_database.hpp"
#include "base/state_store.hpp"
#include "platform/process_groups.hpp"
#include "platform/session_cgroup.hpp"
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

TEST(SessionLedger, ListsWhatADeadHostLeftAndEndsItOnlyWhenAsked) {
    test::TempDir dir;
    StateFile state(dir / "state", "state.json", 1);
    Stubborn orphan, reused, ours, left_be;
    const std::uint64_t orphan_start = orphan.start(), reused_start = reused.start(), ours_start = ours.start();
    ASSERT_NE(orphan_start, 0u);
    const Json dead_host = {{"pid", 999999999}, {"start", 1}};
    const Json self = {{"pid", current_process_id()}, {"start", *process_start_time(current_process_id())}};
    const Json running = Json::array({
        {{"group", orphan.pid()}, {"start", orphan_start}, {"host", dead_host}, {"command", "claude --resume"}},
        // The id now belongs to a later process: it must not be touched.
        {{"group", reused.pid()}, {"start", reused_start + 1}, {"host", dead_host}},
        // A host still running (the window beside serve mode) keeps its own.
        {{"group", ours.pid()}, {"start", ours_start}, {"host", self}},
        {{"group", "x"}},
        "junk",
    });
    state.set("running", running);
    SessionLedger ledger(state);
    const auto listed = ledger.leftovers();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, orphan.pid());
    EXPECT_EQ(listed[0].command, "sh -c trap '' HUP; sleep 60") << "as it runs now, not as noted before its exec";
    EXPECT_FALSE(orphan.gone()) << "listing ends nothing";

    EXPECT_EQ(ledger.end_leftovers(), 1);
    for (int i = 0; i < 200 && !orphan.gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(orphan.gone());
    EXPECT_FALSE(reused.gone());
    EXPECT_FALSE(ours.gone());
    ASSERT_EQ(state.get("running").size(), 1u);
    EXPECT_EQ(state.get("running")[0]["group"], ours.pid());
    EXPECT_TRUE(ledger.leftovers().empty());

    // Left running when the user says so, and not asked about again.
    state.update("running", [&](Json& list) {
        list.push_back({{"group", left_be.pid()}, {"start", left_be.start()}, {"host", dead_host}});
    });
    ASSERT_EQ(ledger.leftovers().size(), 1u);
    ledger.leave_leftovers();
    EXPECT_TRUE(ledger.leftovers().empty());
    EXPECT_FALSE(left_be.gone());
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
    // Ended, its entry stays while what it started runs (here its `sleep`, once the shell has
    // started it), and goes with that.
    auto noted = [&] {
        for (const Json& entry : state.get("running"))
            if (entry["group"] == a.pid() && entry.contains("descendants")) return true;
        return false;
    };
    for (int i = 0; i < 200 && !noted(); ++i) {
        ledger.note_descendants();
        if (!noted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(noted());
    ledger.ended(a.pid());
    ASSERT_EQ(state.get("running").size(), 2u);
    ::kill(-a.pid(), SIGKILL);
    for (int i = 0; i < 200 && state.get("running").size() != 1u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ledger.note_descendants();
    }
    ASSERT_EQ(state.get("running").size(), 1u);
    EXPECT_EQ(state.get("running")[0]["group"], b.pid());
    // A later host sees ours as alive and lists none of it.
    SessionLedger later(state);
    EXPECT_TRUE(later.leftovers().empty());
    EXPECT_EQ(later.end_leftovers(), 0);
    EXPECT_FALSE(b.gone());
    ::kill(-b.pid(), SIGKILL);
    ledger.ended(b.pid());
    for (int i = 0; i < 200 && !state.get("running").is_null(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ledger.note_descendants();
    }
    EXPECT_TRUE(state.get("running").is_null());
}

bool still_running(long pid) { return process_start_time(pid) && process_still_running(pid, *process_start_time(pid)); }

// A host is killed while its session has started a program in a session of its own (setsid) and
// one that ignores the hang-up (nohup): the next start lists both with their commands, and ends
// them when asked.
TEST(SessionLedger, AfterAHostIsKilledTheNextStartListsWhatItsSessionsStarted) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        ::close(ready[0]);
        StateDatabase state(dir / "state", "state.db", "state.json");
        SessionLedger ledger(state);
        const pid_t session = ::fork();
        if (session == 0) {
            ::setsid();
            ::execl("/bin/sh", "sh", "-c",
                    "setsid sleep 61 </dev/null >/dev/null 2>&1 & nohup sleep 62 </dev/null >/dev/null 2>&1 & "
                    "exec sleep 63",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !process_start_time(session); ++i) ::usleep(10000);
        ledger.started(session);
        // Until both programs are noted, as the host's watch would.
        for (int i = 0; i < 500; ++i) {
            ledger.note_descendants();
            const Json running = state.get("running");
            std::string all = running.dump();
            if (all.find("sleep 61") != std::string::npos && all.find("sleep 62") != std::string::npos) break;
            ::usleep(10000);
        }
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);

    StateDatabase state(dir / "state", "state.db", "state.json");
    SessionLedger next(state);
    const auto listed = next.leftovers();
    std::vector<std::string> commands;
    for (const Leftover& program : listed) commands.push_back(program.command);
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::string>{"sleep 61", "sleep 62", "sleep 63"}));
    EXPECT_EQ(next.end_leftovers(), 3);
    for (const Leftover& program : listed) {
        for (int i = 0; i < 200 && still_running(program.pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(still_running(program.pid)) << program.command;
        ::kill(static_cast<pid_t>(program.pid), SIGKILL);  // should the check above fail
    }
    EXPECT_TRUE(state.get("running").is_null());
}

// Where the system gives a session a cgroup of its own, a program it started is found there even
// when it was never noted: started in the last moment before the host died, and gone from the
// session's group and terminal session.
TEST(SessionLedger, ACgroupHoldsWhatWasNeverNoted) {
    const auto cgroup = make_session_cgroup("vexlor-test-" + std::to_string(::getpid()));
    if (!cgroup) GTEST_SKIP() << "this system gives this user no cgroup to make";
    test::TempDir dir;
    StateFile state(dir / "state", "state.json", 1);
    const pid_t session = ::fork();
    if (session == 0) {
        const std::string procs = *cgroup + "/cgroup.procs";
        std::FILE* file = std::fopen(procs.c_str(), "w");
        if (file) {
            std::fputs("0", file);
            std::fclose(file);
        }
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", "setsid sleep 64 </dev/null >/dev/null 2>&1 & sleep 0.2", nullptr);
        ::_exit(127);
    }
    std::uint64_t start = 0;
    for (int i = 0; i < 100 && !start; ++i) {
        start = process_start_time(session).value_or(0);
        if (!start) ::usleep(10000);
    }
    state.set("running", Json::array({{{"group", session},
                                       {"start", start},
                                       {"host", {{"pid", 999999999}, {"start", 1}}},
                                       {"cgroup", *cgroup}}}));
    ::waitpid(session, nullptr, 0);  // the session is over; its program lives on

    SessionLedger next(state);
    std::vector<Leftover> listed;
    for (int i = 0; i < 100 && listed.empty(); ++i) {
        listed = next.leftovers();
        if (listed.empty()) ::usleep(10000);
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].command, "sleep 64");
    EXPECT_EQ(next.end_leftovers(), 1);
    EXPECT_FALSE(std::filesystem::exists(*cgroup)) << "the emptied cgroup is removed";
    if (std::filesystem::exists(*cgroup)) {
        for (const long pid : cgroup_processes(*cgroup)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::usleep(100000);
        remove_session_cgroup(*cgroup);
    }
}

}  // namespace
}  // namespace vexlor
