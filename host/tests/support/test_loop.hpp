#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/event_sink.hpp"
#include "bridge/main_loop.hpp"

namespace vexlor::test {

// A main loop that the test thread drives: the test thread is the "main thread".
class TestLoop : public MainLoop {
public:
    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    // Runs posted tasks until done() holds or the time is up; true when done() held.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return true;
    }

    void run_pending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

// Calls a command through the real table, as the page does, running the loop until it answers;
// a command that does not answer in time fails the test. The answer lands in shared storage, so
// one that comes after the limit cannot write into a call that has already returned.
inline Outcome call_command(CommandTable& table, TestLoop& loop, const std::string& name, const Json& args,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto answer = std::make_shared<std::optional<Outcome>>();
    table.dispatch(name, args, [answer](Outcome o) { *answer = std::move(o); });
    loop.run_until([&] { return answer->has_value(); }, limit);
    if (answer->has_value()) return **answer;
    ADD_FAILURE() << name << " did not answer within " << limit.count() << " ms";
    return Outcome::failure("no answer");
}

// ok() and error() for a fixture that says how it calls a command.
class CommandCalls {
protected:
    virtual ~CommandCalls() = default;
    virtual Outcome call(const std::string& name, const Json& args) = 0;

    Json ok(const std::string& name, const Json& args) {
        Outcome o = call(name, args);
        EXPECT_TRUE(o.ok) << name << " " << args.dump() << ": " << o.error;
        return o.value;
    }
    std::string error(const std::string& name, const Json& args) {
        Outcome o = call(name, args);
        EXPECT_FALSE(o.ok) << name << " " << args.dump() << " answered " << o.value.dump();
        return o.error;
    }
};

// Records events on the loop's thread, as a page would receive them.
class RecordingSink : public EventSink {
public:
    explicit RecordingSink(MainLoop& loop) : loop_(loop) {}
    void deliver(const std::string& name, Json payload) override {
        loop_.post([this, name, payload = std::move(payload)]() mutable {
            events.push_back({name, std::move(payload)});
        });
    }
    struct Event {
        std::string name;
        Json payload;
    };
    std::vector<Event> events;  // touched on the loop's thread only

private:
    MainLoop& loop_;
};

}  // namespace vexlor::test
