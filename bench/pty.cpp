// Terminal sessions: output throughput against a bare pty read loop, and keystroke round trips,
// both in process and through serve mode to a WebSocket client on loopback.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/command_table.hpp"
#include "app/host_core.hpp"
#include "base/text.hpp"
#include "serve/asio_loop.hpp"
#include "serve/bridge_server.hpp"
#include "sessions/screen_model.hpp"
#include "sessions/session_output.hpp"
#include "sessions/session_status.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using vexlor::Json;

namespace {

// 256 MiB, which is 268,435,456 bytes per session run.
constexpr std::uint64_t stream_bytes = 256ull << 20;
// Keystrokes per iteration. Their latencies feed the median and 99th percentile counters.
constexpr int round_trips = 10'000;
// The consumer acknowledges in batches below the host's low mark, as the page's terminal view does.
constexpr std::uint64_t ack_batch = 4'000;

// Gives the path of this same binary so a child can re-run it with --write. readlink does not
// null-terminate, so the string is built from the returned length. A failed read gives an empty
// path.
std::string self_path() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// This program re-run as the writer: printable bytes, no newlines, then exit.
int write_stream(std::uint64_t left) {
    // A repeating cycle of 90 printable characters starting at '!'. Having no newline means the
    // terminal adds no bytes to the output, so the reader's count can match `left` exactly.
    static char buffer[1 << 16];
    for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<char>('!' + i % 90);
    while (left > 0) {
        // Each write asks for at most 64 KiB. Subtracting the count actually written handles
        // partial writes.
        const ssize_t w = ::write(1, buffer, std::min<std::uint64_t>(left, sizeof buffer));
        // This becomes the child's exit status. The reader only sees the stream stop short.
        if (w <= 0) return 1;
        left -= static_cast<std::uint64_t>(w);
    }
    return 0;
}

// The machine's limit: the same writer read from a pty with nothing done to the bytes.
void BM_BarePtyRead(benchmark::State& state) {
    for (auto _ : state) {
        int master = -1;
        winsize ws{};
        ws.ws_col = 120;
        ws.ws_row = 32;
        // forkpty returns 0 in the child, which gets the pty as its terminal at 120 by 32. The
        // parent gets the master side.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            // main recognises exactly "--write N" (argc 3) and writes instead of running
            // benchmarks. _exit runs only if execl fails.
            const std::string self = self_path();
            ::execl(self.c_str(), self.c_str(), "--write", std::to_string(stream_bytes).c_str(), nullptr);
            ::_exit(127);
        }
        char buffer[8192];
        std::uint64_t total = 0;
        for (;;) {
            // An interrupted read is retried. Any other failure, or end of file once the writer is
            // gone, ends the loop.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) total += static_cast<std::uint64_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        ::close(master);
        ::waitpid(pid, nullptr, 0);
        // A total short of stream_bytes means the stream was cut off, so the throughput figure
        // would be wrong.
        if (total != stream_bytes) state.SkipWithError("short read");
    }
    // Each iteration moves stream_bytes, so the reported rate is iterations times stream_bytes
    // over the real time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}

// Events handed to a handler on the main loop, as the window's loop would deliver them.
class LoopSink : public vexlor::EventSink {
public:
    explicit LoopSink(vexlor::MainLoop& loop) : loop_(loop) {}
    // Posts instead of calling directly, so the handler runs later on the loop's thread. name is
    // copied and payload moved into the task, so neither depends on the caller's lifetime.
    void emit(const std::string& name, Json payload) override {
        loop_.post([this, name, payload = std::move(payload)] { handler(name, payload); });
    }
    std::function<void(const std::string&, const Json&)> handler;

private:
    vexlor::MainLoop& loop_;
};

struct InProcessHost {
    asio::io_context io{1};
    // Without outstanding work run_one() returns at once and stops the context, after which events
    // posted from the pump are never run: the guard makes it wait for them instead.
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
    vexlor::AsioMainLoop loop{io};
    LoopSink sink{loop};
    vexlor::HostCore core{loop, sink};

    // result holds an outcome only if dispatch calls the callback before it returns, because the
    // callback writes a local.
    vexlor::Outcome call(const std::string& name, const Json& args) {
        vexlor::Outcome result;
        core.commands().dispatch(name, args, [&](vexlor::Outcome o) { result = std::move(o); });
        return result;
    }
    // run_one runs a single handler, so the predicate is checked after each event and the wait
    // ends as soon as it holds.
    template <typename Done>
    void run_until(Done done) {
        while (!done()) io.run_one();
    }
};

Json spawn_args(const std::string& id, const std::string& program, std::vector<std::string> args) {
    return {{"id", id}, {"program", program}, {"args", args}, {"cwd", "/tmp"}, {"cols", 120}, {"rows", 32}};
}

void BM_SessionToEventSink(benchmark::State& state) {
    InProcessHost host;
    int n = 0;
    for (auto _ : state) {
        // A fresh id each iteration (t0, t1, ...), so each spawn asks for a new session id.
        const std::string id = "t" + std::to_string(n++);
        std::uint64_t received = 0, pending = 0;
        bool exited = false;
        host.sink.handler = [&](const std::string& name, const Json& payload) {
            if (name == "pty-exit") {
                exited = true;
                return;
            }
            if (name != "pty-data") return;
            // Counted in UTF-16 units, the unit the acknowledgement carries. The writer's bytes
            // are all ASCII, so units equal bytes and received can be compared with stream_bytes.
            const auto units = vexlor::utf16_length(payload["data"].get_ref<const std::string&>());
            received += units;
            pending += units;
            // Once 4,000 units have gathered they are acknowledged together and pending restarts
            // at zero, so each unit is acknowledged exactly once.
            if (pending >= ack_batch) {
                host.call("pty_ack", {{"id", id}, {"count", pending}});
                pending = 0;
            }
        };
        auto o = host.call("pty_spawn", spawn_args(id, self_path(), {"--write", std::to_string(stream_bytes)}));
        if (!o.ok) state.SkipWithError(o.error.c_str());
        // Both conditions are needed because the exit event and the last output are separate
        // events.
        host.run_until([&] { return exited && received >= stream_bytes; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}

// A serve-mode host on its own thread and one page's WebSocket on the benchmark's.
struct ServedHost {
    asio::io_context io{1};
    // An optional guard, so the destructor can drop it on the host's thread and let io.run()
    // return.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    vexlor::AsioMainLoop loop{io};
    vexlor::BroadcastEventSink events{loop};
    vexlor::HostCore core{loop, events};
    // Port 0 lets the system pick a free port, which is read back with server.port(). The same key
    // appears in the handshake's query below.
    vexlor::BridgeServer server{io, core.commands(), 0, "bench-key-0123456789abcdef"};
    std::thread thread;
    asio::io_context client_io;
    websocket::stream<tcp::socket> ws{client_io};
    int next_id = 1;

    ServedHost() {
        // Attaching the server lets broadcast events reach the WebSocket clients it holds.
        events.attach(&server);
        // Only the host runs on this thread. The client uses its own client_io synchronously on
        // the benchmark's thread.
        thread = std::thread([this] { io.run(); });
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        tcp::resolver resolver(client_io);
        asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
        // Turning off Nagle's algorithm sends each small keystroke frame at once, which the
        // round-trip timings depend on.
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.set_option(websocket::stream_base::decorator(
            [host](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + host); }));
        ws.handshake(host, "/bridge?key=bench-key-0123456789abcdef");
        // Commands are sent as text frames of JSON.
        ws.text(true);
    }
    ~ServedHost() {
        beast::error_code ignored;
        // The client closes first. Shutdown then runs on the host's thread: sessions killed, sink
        // detached, server closed, and the guard dropped last, so run() returns and join can
        // finish.
        ws.close(websocket::close_code::normal, ignored);
        asio::post(io, [this] {
            core.kill_all_sessions();
            events.attach(nullptr);
            server.close();
            work.reset();
        });
        thread.join();
    }
    void send(const std::string& cmd, const Json& args) {
        // Ids count up per frame. Replies are not matched against them here.
        const std::string frame = Json{{"id", next_id++}, {"cmd", cmd}, {"args", args}}.dump();
        ws.write(asio::buffer(frame));
    }
    // Output arrives in binary frames, as the page takes it: returned as its "pty-data" event.
    Json receive() {
        beast::flat_buffer buffer;
        ws.read(buffer);
        std::string bytes = beast::buffers_to_string(buffer.data());
        if (ws.got_text()) return Json::parse(bytes);
        // A binary frame is read as: byte 1 is the id's length, then the id, then the data. For id
        // "t0" that is bytes[1] = 2, the id at 2..3, and the data from 4. Byte 0 is not read.
        const std::size_t id_size = static_cast<unsigned char>(bytes[1]);
        return Json{{"event", "pty-data"},
                    {"payload", {{"id", bytes.substr(2, id_size)}, {"data", bytes.substr(2 + id_size)}}}};
    }
};

void BM_SessionThroughServe(benchmark::State& state) {
    ServedHost host;
    int n = 0;
    for (auto _ : state) {
        const std::string id = "t" + std::to_string(n++);
        std::uint64_t received = 0, pending = 0;
        bool exited = false;
        host.send("pty_spawn", spawn_args(id, self_path(), {"--write", std::to_string(stream_bytes)}));
        // Keeps reading until both the exit event and every byte have arrived. An "err" reply
        // stops the iteration.
        while (!exited || received < stream_bytes) {
            const Json frame = host.receive();
            if (frame.contains("err")) {
                state.SkipWithError(frame["err"].get<std::string>().c_str());
                break;
            }
            // Command replies without an "err" carry no "event" and are skipped.
            if (!frame.contains("event")) continue;
            if (frame["event"] == "pty-exit") {
                exited = true;
                continue;
            }
            if (frame["event"] != "pty-data") continue;
            const auto units = vexlor::utf16_length(frame["payload"]["data"].get_ref<const std::string&>());
            received += units;
            pending += units;
            if (pending >= ack_batch) {
                host.send("pty_ack", {{"id", id}, {"count", pending}});
                pending = 0;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}

// Sorts and reads by index: with 10,000 samples the median is element 5,000 and the p99 is element
// 9,900. An empty list cannot be passed.
void report(benchmark::State& state, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// cat in raw mode without echo, so each answer is the program's own copy of the keystroke.
const std::vector<std::string> raw_cat = {"-c", "stty raw -echo; echo ready; exec cat"};

void BM_KeystrokeEchoInProcess(benchmark::State& state) {
    InProcessHost host;
    std::string seen;
    host.sink.handler = [&](const std::string& name, const Json& payload) {
        // Output can arrive split over several events, so it is accumulated.
        if (name == "pty-data") seen += payload["data"].get<std::string>();
    };
    host.call("pty_spawn", spawn_args("echo", "sh", raw_cat));
    // Timing starts only after raw mode is in place, so the shell's own output never counts as an
    // echo.
    host.run_until([&] { return seen.find("ready") != std::string::npos; });
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(round_trips);
        for (int i = 0; i < round_trips; ++i) {
            // Cleared before each keystroke, so the first output after the write is taken as its
            // echo.
            seen.clear();
            const auto start = std::chrono::steady_clock::now();
            host.call("pty_write", {{"id", "echo"}, {"data", "x"}});
            host.run_until([&] { return !seen.empty(); });
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        report(state, std::move(micros));
    }
}

void BM_KeystrokeEchoThroughServe(benchmark::State& state) {
    ServedHost host;
    host.send("pty_spawn", spawn_args("echo", "sh", raw_cat));
    // As in process: frames are read until "ready" shows up in the session's output.
    for (std::string seen; seen.find("ready") == std::string::npos;) {
        const Json frame = host.receive();
        if (frame.contains("event") && frame["event"] == "pty-data") seen += frame["payload"]["data"].get<std::string>();
    }
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(round_trips);
        for (int i = 0; i < round_trips; ++i) {
            const auto start = std::chrono::steady_clock::now();
            host.send("pty_write", {{"id", "echo"}, {"data", "x"}});
            for (;;) {
                const Json frame = host.receive();
                // Only the first pty-data frame counts as the echo. The pty_write reply and other
                // frames are skipped.
                if (frame.contains("event") && frame["event"] == "pty-data") break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        report(state, std::move(micros));
    }
}

}  // namespace

// The status work the pump does on each read, alone, on the writer's bytes in the pump's read
// size: the signal scan, the status rules and keeping the bytes for the screen's next tick.
class NullSink : public vexlor::EventSink {
public:
    // Drops every event, so only the status work itself is timed.
    void emit(const std::string&, Json) override {}
};

// The same character pattern as the writer, in pieces of the pump's read size.
std::string pump_chunk() {
    std::string chunk(vexlor::pump_read_size, ' ');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('!' + i % 90);
    return chunk;
}

void BM_StatusOnPumpReads(benchmark::State& state) {
    NullSink sink;
    const std::string chunk = pump_chunk();
    vexlor::SessionStatus status("s", sink, 120, 32);
    for (auto _ : state) {
        // Whole chunks are fed until at least stream_bytes have gone in. The rate below assumes
        // exactly stream_bytes.
        for (std::uint64_t done = 0; done < stream_bytes; done += chunk.size()) status.output(chunk);
        // What the ticks would draw: at most the kept backlog per tick.
        status.tick();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream_bytes));
}

// The screen model drawing every byte, for comparison: why it draws only a flood's tail.
void BM_ScreenModelEveryByte(benchmark::State& state) {
    const std::string chunk = pump_chunk();
    // 32 MiB, an eighth of the stream. Full drawing is only run on this smaller amount.
    constexpr std::uint64_t bytes = 32ull << 20;
    for (auto _ : state) {
        // A new model each iteration, so no earlier screen state carries over.
        vexlor::ScreenModel screen(120, 32);
        for (std::uint64_t done = 0; done < bytes; done += chunk.size()) screen.feed(chunk);
        benchmark::DoNotOptimize(screen.last_line());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Fixed, small iteration counts because each iteration moves hundreds of MiB or thousands of round
// trips. Real time is used because the work happens in child processes and other threads.
BENCHMARK(BM_BarePtyRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionToEventSink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StatusOnPumpReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScreenModelEveryByte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SessionThroughServe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KeystrokeEchoInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_KeystrokeEchoThroughServe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so a child re-run as the writer never starts the
    // benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_stream(std::stoull(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
