#include "platform/process_groups.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace vexlor {
namespace {

using namespace std::chrono_literals;

struct Place {
    char state = 0;
    long parent = 0;
};

// Nothing when the process is gone.
std::optional<Place> place_of(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    Place place;
    rest >> place.state >> place.parent;
    return place;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Children of the host are waited for by whoever started them; the reaper must leave every kind
// the host starts to that waiter, with its exit code intact.
TEST(ReapAdoptedOrphans, LeavesTheHostsOwnChildrenToTheirWaiters) {
    become_child_subreaper();
    enum class Where { host_group, own_group, own_session };
    struct Case {
        const char* what;
        Where where;
        int code;
    };
    const Case cases[] = {
        {"in the host's group, as GLib's and the web view's helpers", Where::host_group, 3},
        {"leading a group in the host's session, as the process runner's", Where::own_group, 4},
        {"leading a session, as a terminal session's program", Where::own_session, 5},
    };
    pid_t pids[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        pids[i] = ::fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            if (cases[i].where == Where::own_group) ::setpgid(0, 0);
            if (cases[i].where == Where::own_session) ::setsid();
            ::_exit(cases[i].code);
        }
    }
    for (const pid_t pid : pids) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
    }
    EXPECT_EQ(reap_adopted_orphans(), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(pids[i], &status, WNOHANG), pids[i]) << cases[i].what;
        EXPECT_TRUE(WIFEXITED(status)) << cases[i].what;
        EXPECT_EQ(WEXITSTATUS(status), cases[i].code) << cases[i].what;
    }
}

// A session's program starts a child that starts a grandchild and exits: the grandchild comes to
// the host, which collects it once it ends.
TEST(ReapAdoptedOrphans, CollectsOrphansOnceTheyEnd) {
    become_child_subreaper();
    struct Case {
        const char* what;
        bool leads_group;  // as a job of a shell with job control
    };
    const Case cases[] = {{"in its parent's group", false}, {"leading a group in its parent's session", true}};
    for (const Case& c : cases) {
        int report[2], hold[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::setsid();
            const pid_t orphan = ::fork();
            if (orphan == 0) {
                if (c.leads_group) ::setpgid(0, 0);
                ::close(hold[1]);
                char byte;
                // Runs until the test lets go of the pipe.
                while (::read(hold[0], &byte, 1) > 0) {
                }
                ::_exit(0);
            }
            (void)!::write(report[1], &orphan, sizeof orphan);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        pid_t orphan = 0;
        ASSERT_EQ(::read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan)) << c.what;
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);

        EXPECT_TRUE(eventually([&] { return place_of(orphan) && place_of(orphan)->parent == ::getpid(); }))
            << c.what << ": not adopted";
        ::close(hold[1]);
        ASSERT_TRUE(eventually([&] { return place_of(orphan) && place_of(orphan)->state == 'Z'; })) << c.what;
        // A zombie whose other threads are still on their way out cannot be collected yet: the
        // next sweep takes it.
        int reaped = 0;
        EXPECT_TRUE(eventually([&] {
            reaped += reap_adopted_orphans();
            return !place_of(orphan);
        })) << c.what
            << ": still a zombie";
        EXPECT_EQ(reaped, 1) << c.what;
    }
}

// Reaping all the time while the process runner's programs leave orphans behind: every run still
// reports its own exit code.
TEST(ReapAdoptedOrphans, TheProcessRunnerKeepsItsExitCodes) {
    become_child_subreaper();
    std::atomic<bool> stop = false;
    std::atomic<int> reaped = 0;
    std::thread reaper([&] {
        while (!stop) reaped += reap_adopted_orphans();
    });
    for (int i = 0; i < 40; ++i) {
        ProcessRequest request;
        request.program = "/bin/sh";
        request.args = {"-c", "sleep 0.01 & exit " + std::to_string(i % 7 + 1)};
        const ProcessResult result = run_process(request);
        ASSERT_TRUE(result.started) << result.start_error;
        ASSERT_TRUE(result.exit_code) << "run " << i;
        EXPECT_EQ(*result.exit_code, i % 7 + 1) << "run " << i;
    }
    // The last run's orphan ends too.
    EXPECT_TRUE(eventually([&] { return reaped >= 40; })) << reaped;
    stop = true;
    reaper.join();
}

}  // namespace
}  // namespace vexlor
