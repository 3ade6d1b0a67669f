/*
 * Runs host sessions through the same command table a page uses and records what comes back.
 * SessionSink receives each event from the HostCore and posts it to the test loop, so its maps
 * change only while the loop runs. SessionTest builds its members in declaration order: a
 * temporary folder, a PATH and state home pointing at it, the loop, the sink, then the core, which
 * needs both. Tests call commands through call, then wait on the loop until the sink shows the
 * output or exit they expect.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bridge/command_table.hpp"
#include "app/host_core.hpp"
#include "support/test_loop.hpp"
#include "support/tool_dir.hpp"

namespace vexlor::test {

// Collects each session's output and exit on the loop's thread, as the page would.
class SessionSink : public EventSink {
public:
    explicit SessionSink(MainLoop& loop) : loop_(loop) {}

    void deliver(const std::string& name, Json payload) override {
        // Name and payload are moved into the posted task, so the maps are only touched on the
        // loop's thread and tests read them between loop runs.
        loop_.post([this, name, payload = std::move(payload)] {
            // Events without an id, such as pty-attached, are filed under the empty string.
            const std::string id = payload.value("id", "");
            if (name == "pty-data") {
                const std::string& data = payload["data"].get_ref<const std::string&>();
                output[id] += data;
                ++chunks[id];
                if (on_data) on_data(id, data);
            } else if (name == "pty-status") {
                statuses[id].push_back(payload);
            } else if (name == "pty-exit") {
                // A second exit for the same id overwrites the code, while exit_events counts
                // every exit.
                exits[id] = payload["code"];
                ++exit_events;
            } else {
                others[id].push_back({name, payload});
            }
        });
    }

    std::map<std::string, std::string> output;
    std::map<std::string, int> chunks;
    std::map<std::string, Json> exits;
    std::map<std::string, std::vector<Json>> statuses;
    std::map<std::string, std::vector<std::pair<std::string, Json>>> others;
    int exit_events = 0;
    // Called after the chunk is added to output; tests use it to acknowledge each chunk as it
    // arrives.
    std::function<void(const std::string& id, const std::string& data)> on_data;

private:
    MainLoop& loop_;
};

class SessionTest : public ::testing::Test {
protected:
    Outcome call(const std::string& name, const Json& args) { return call_command(core->commands(), loop, name, args); }

    Json spawn_args(const std::string& id, const std::string& program, std::vector<std::string> args, int cols = 80,
                    int rows = 24) {
        return {{"id", id}, {"program", program}, {"args", args}, {"cwd", dir.path()}, {"cols", cols}, {"rows", rows}};
    }

    void spawn(const std::string& id, const std::string& program, std::vector<std::string> args = {}, int cols = 80,
               int rows = 24) {
        const Outcome o = call("pty_spawn", spawn_args(id, program, std::move(args), cols, rows));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.value, nullptr);
    }

    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return loop.run_until(done, limit);
    }
    // For conditions no event announces: checks every 10 ms, delivering events meanwhile.
    bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            loop.run_pending();
            if (done()) return true;
            // The deadline is checked after done, so a condition that is true at the last moment
            // still counts.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool wait_output(const std::string& id, const std::string& text) {
        return wait_until([&] { return sink.output[id].find(text) != std::string::npos; });
    }
    bool wait_exit(const std::string& id) {
        return wait_until([&] { return sink.exits.count(id) != 0; });
    }

    TempDir dir;
    // The temporary folder comes first on PATH, so scripts written there start by bare name.
    PathOverride path{dir.path() + ":/usr/bin:/bin"};
    StateHomeOverride state_home{dir.path()};
    TestLoop loop;
    SessionSink sink{loop};
    // Declared last, so it is built after the loop and sink it holds and destroyed before them.
    std::unique_ptr<HostCore> core = std::make_unique<HostCore>(loop, sink);
};

}  // namespace vexlor::test
