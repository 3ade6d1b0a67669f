#include <atomic>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "sessions/pattern.hpp"
#include "sessions/session_fixture.hpp"
#include "sessions/session_output.hpp"
#include "support/process_census.hpp"

namespace vexlor::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so resident size says nothing there.
constexpr bool measure_memory = false;
#else
constexpr bool measure_memory = true;
#endif

// The most the host may hold for one session; what it holds by design is about 100,000
// characters in flight, and 64 MiB of output kept anywhere would blow far past this.
constexpr std::size_t memory_bound_kib = 32 * 1024;

// Watches the host's side: what the pump has sent but the consumer has not yet acknowledged,
// counted when each event leaves the pump.
class FlowSink : public EventSink {
public:
    explicit FlowSink(SessionSink& inner) : inner_(inner) {}
    void deliver(const std::string& name, Json payload) override {
        if (name == "pty-data") {
            const auto units = static_cast<std::int64_t>(utf16_length(payload["data"].get_ref<const std::string&>()));
            const std::int64_t outstanding = emitted.fetch_add(units) + units - acked.load();
            std::int64_t seen = max_outstanding.load();
            while (outstanding > seen && !max_outstanding.compare_exchange_weak(seen, outstanding)) {
            }
            if (measure_memory && ++events % 64 == 0) {
                std::size_t rss = resident_kib(), top = max_rss_kib.load();
                while (rss > top && !max_rss_kib.compare_exchange_weak(top, rss)) {
                }
            }
        }
        inner_.emit(contract::EventName{name}, std::move(payload));
    }
    std::atomic<std::int64_t> emitted{0}, acked{0}, max_outstanding{0};
    std::atomic<std::size_t> max_rss_kib{0};
    std::atomic<std::uint64_t> events{0};

private:
    SessionSink& inner_;
};

class FlowControlTest : public SessionTest {
protected:
    FlowControlTest() {
        core.reset();
        core = std::make_unique<HostCore>(loop, flow);
    }
    // The sessions' threads emit into flow, which goes before the base's members.
    ~FlowControlTest() override { core.reset(); }
    FlowSink flow{sink};
};

TEST_F(FlowControlTest, SlowConsumerGetsEveryByteInOrderWithBoundedBacklog) {
    constexpr std::uint64_t size = 64ull << 20;
    std::uint64_t position = 0, pending = 0, acks = 0;
    bool intact = true, first = true;
    sink.on_data = [&](const std::string& id, const std::string& data) {
        // A page drawing its first frame: however fast the machine, the program runs ahead here.
        if (std::exchange(first, false)) std::this_thread::sleep_for(50ms);
        for (const char c : data)
            if (c != pattern_byte(position++)) intact = false;
        sink.output[id].clear();  // checked as it comes; kept, it would be the memory measured
        pending += data.size();
        if (pending < 4'000) return;                             // batches below the low mark, as the page sends them
        if (++acks % 25 == 0) std::this_thread::sleep_for(1ms);  // a page busy rendering
        // Counted before the host hears of it: counted after, the pump could send more in between
        // and the watcher would charge the host with output already acknowledged.
        flow.acked += static_cast<std::int64_t>(pending);
        core->commands().dispatch("pty_ack", {{"id", id}, {"count", pending}}, [](Outcome o) { ASSERT_TRUE(o.ok); });
        pending = 0;
    };
    const std::size_t rss_before = resident_kib();
    spawn("flood", PATTERN_WRITER, {std::to_string(size)});
    ASSERT_TRUE(wait_until([&] { return sink.exits.count("flood") && position >= size; }, 300s)) << position;
    EXPECT_EQ(position, size);
    EXPECT_TRUE(intact) << "a byte arrived out of place";
    EXPECT_EQ(sink.exits["flood"], 0);
    EXPECT_LE(flow.max_outstanding.load(), flow_high_mark + static_cast<std::int64_t>(pump_read_size) + 3);
    EXPECT_GT(flow.max_outstanding.load(), flow_low_mark) << "the consumer never fell behind";
    if (measure_memory) {
        EXPECT_LT(flow.max_rss_kib.load(), rss_before + memory_bound_kib);
    }
}

TEST_F(FlowControlTest, SilentConsumerStallsTheProgramAndKillStillEndsIt) {
    spawn("stuck", PATTERN_WRITER, {std::to_string(64ull << 20)});
    const auto received = [&] { return static_cast<std::int64_t>(sink.output["stuck"].size()); };
    ASSERT_TRUE(wait_until([&] { return received() > flow_high_mark; }));
    poll_until([] { return false; }, 300ms);
    const std::int64_t stalled_at = received();
    poll_until([] { return false; }, 300ms);
    EXPECT_EQ(received(), stalled_at);
    EXPECT_LE(stalled_at, flow_high_mark + static_cast<std::int64_t>(pump_read_size) + 3);
    EXPECT_TRUE(call("pty_resize", {{"id", "stuck"}, {"cols", 80}, {"rows", 24}}).ok) << "the program should still run";

    // An acknowledgement below the low mark lets it go on; one for an unknown id is harmless.
    EXPECT_TRUE(call("pty_ack", {{"id", "nobody"}, {"count", 5}}).ok);
    ASSERT_TRUE(call("pty_ack", {{"id", "stuck"}, {"count", stalled_at}}).ok);
    ASSERT_TRUE(wait_until([&] { return received() > stalled_at + flow_high_mark; }));

    ASSERT_TRUE(call("pty_kill", {{"id", "stuck"}}).ok);
    ASSERT_TRUE(wait_exit("stuck"));
    EXPECT_EQ(sink.exits["stuck"], 1);
}

}  // namespace
}  // namespace vexlor::test
