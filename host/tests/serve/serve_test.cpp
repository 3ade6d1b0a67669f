/*
 * Runs a real BridgeServer on loopback with its io_context on its own thread, and drives it with
 * blocking Beast WebSocket and HTTP clients on a separate client_io. The tests check handshake
 * refusal by key, Origin and Host, error answers to malformed requests, and the close codes sent
 * for frames the host refuses and for a page that falls behind. They also cover heartbeats, answer
 * order under a flood, event order across binary and text frames, and the headers of the served
 * page. ReadDeadline bounds each blocking read that a faulty host could otherwise hold open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/protocol.hpp"
#include "platform/target.hpp"
#include "support/process_census.hpp"
#include "app/host_core.hpp"
#include "serve/asio_loop.hpp"
#include "serve/bridge_server.hpp"

namespace vexlor {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Ends a blocking read that a faulty host would hold for ever: shuts the socket after the time.
class ReadDeadline {
public:
    // The watcher waits on the condition for up to limit. wait_for with a predicate returns false
    // only when time ran out and done_ is still false. The shutdown then makes the test's blocked
    // read fail instead of hang. mutex_, wake_ and done_ are declared before thread_, so they
    // exist before the watcher starts.
    ReadDeadline(tcp::socket& socket, std::chrono::seconds limit)
        : thread_([this, &socket, limit] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                  beast::error_code ignored;
                  socket.shutdown(tcp::socket::shutdown_both, ignored);
              }
          }) {}
    // done_ is set under the lock before notifying, so the watcher cannot miss the wake-up. The
    // join keeps the watcher from touching the socket after this object is gone.
    ~ReadDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// A real server on loopback, its loop on a thread of its own, and blocking clients in the test.
class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // host() and origin() later read the actual bound port from server->port().
        server = std::make_unique<BridgeServer>(io, core.commands(), 0, "test-key-0123456789");
        events.attach(server.get());
        // The work guard keeps run() going even while no handler is queued.
        thread = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        // Detaching, closing and dropping the guard all run on the server's own thread, so they
        // never race its handlers. Once they are done, run() returns, the join finishes, and only
        // then is the server destroyed.
        asio::post(io, [this] {
            events.attach(nullptr);
            server->close();
            work.reset();
        });
        thread.join();
        server.reset();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    std::string origin() const { return "http://" + host(); }

    using Socket = websocket::stream<tcp::socket>;

    // Opens the bridge; throws beast's error when the handshake is refused.
    std::unique_ptr<Socket> open(const std::string& key, const std::string& origin_header,
                                 const std::string& host_header = {}) {
        // client_io is never run, so every client call here is blocking.
        auto ws = std::make_unique<Socket>(client_io);
        tcp::resolver resolver(client_io);
        asio::connect(ws->next_layer(), resolver.resolve("127.0.0.1", std::to_string(server->port())));
        // The "no origin" case passes an empty string, which is sent as an empty Origin field.
        ws->set_option(websocket::stream_base::decorator(
            [&](websocket::request_type& req) { req.set(http::field::origin, origin_header); }));
        // An empty key leaves the query off the path entirely. host_header replaces Host only for
        // the rebinding case.
        ws->handshake(host_header.empty() ? host() : host_header, key.empty() ? "/bridge" : "/bridge?key=" + key);
        return ws;
    }

    static Json exchange(Socket& ws, const std::string& text) {
        // Text mode is set again each time because a test may have switched the stream to binary.
        ws.text(true);
        ws.write(asio::buffer(text));
        return receive(ws);
    }
    // Binary output frames come back as the "pty-data" event the page makes of them; heartbeats
    // are passed over, as the page does.
    static Json receive(Socket& ws) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        const std::string bytes = beast::buffers_to_string(buffer.data());
        if (ws.got_text()) {
            Json frame = Json::parse(bytes);
            // Heartbeats are skipped by reading again until a non-heartbeat frame arrives.
            if (frame.value("event", "") == BridgeServer::heartbeat_event) return receive(ws);
            return frame;
        }
        // These are EXPECT, not ASSERT, because the function returns a value. Layout: kind byte,
        // id length byte, id, data. For id "s" and data "xy" the bytes are kind, 1, 's', 'x', 'y',
        // giving id substr(2, 1) and data substr(3).
        EXPECT_GE(bytes.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), output_frame_kind);
        const std::size_t id_size = static_cast<unsigned char>(bytes[1]);
        return Json{{"event", "pty-data"},
                    {"binary", true},
                    {"payload", {{"id", bytes.substr(2, id_size)}, {"data", bytes.substr(2 + id_size)}}}};
    }

    // Reads until the host closes; the error and the close code it gave.
    static std::pair<beast::error_code, std::uint16_t> read_until_closed(Socket& ws) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        // Each frame is discarded, and the loop stops at the first error. When the host sent a
        // close frame, that error is closed and reason() holds the code.
        while (!ec) {
            ws.read(buffer, ec);
            buffer.consume(buffer.size());
        }
        return {ec, ws.reason().code};
    }

    http::response<http::string_body> get(const std::string& target, const std::string& host_header) {
        tcp::socket socket(client_io);
        tcp::resolver resolver(client_io);
        asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(server->port())));
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, host_header);
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // The limit is raised so a large embedded page is read whole.
        parser.body_limit(64 * 1024 * 1024);
        http::read(socket, buffer, parser);
        return parser.release();
    }

    asio::io_context io{1};
    // The guard is optional so TearDown can reset it on the server thread.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    AsioMainLoop loop{io};
    BroadcastEventSink events{loop};
    HostCore core{loop, events};
    std::unique_ptr<BridgeServer> server;
    std::thread thread;
    asio::io_context client_io;
};

TEST_F(ServeTest, AddressCarriesTheKeyAndLoopback) {
    EXPECT_EQ(server->address(), "http://" + host() + "/?key=test-key-0123456789");
}

TEST_F(ServeTest, HandshakesWithoutTheRightKeyOriginOrHostAreRefused) {
    struct Case {
        const char* what;
        std::string key, origin, host;
    };
    const Case cases[] = {
        {"no key", "", origin(), ""},
        {"wrong key", "test-key-0123456780", origin(), ""},
        {"key prefix", "test-key", origin(), ""},
        {"foreign origin", "test-key-0123456789", "http://evil.example", ""},
        {"no origin", "test-key-0123456789", "", ""},
        {"rebound host name", "test-key-0123456789", origin(), "evil.example:" + std::to_string(server->port())},
    };
    for (const Case& c : cases) {
        try {
            open(c.key, c.origin, c.host);
            ADD_FAILURE() << c.what << ": handshake was accepted";
        } catch (const beast::system_error& e) {
            EXPECT_EQ(e.code(), websocket::error::upgrade_declined) << c.what << ": " << e.what();
        }
    }
    // After all the refusals, a correct handshake is still served.
    auto ws = open("test-key-0123456789", origin());
    EXPECT_EQ(exchange(*ws, R"({"id":1,"cmd":"app_info"})")["ok"]["os"], target_os);
}

TEST_F(ServeTest, BadFramesGetAnErrorAndTheConnectionServesOn) {
    auto ws = open("test-key-0123456789", origin());
    struct Case {
        std::string frame;
        Json id;
        std::string error_start;
    };
    const Case cases[] = {
        {"{not json", nullptr, "malformed request: "},
        {"[1,2]", nullptr, "malformed request: expected a JSON object"},
        {R"({"cmd":"app_info"})", nullptr, "malformed request: `id` must be a number"},
        {R"({"id":"7","cmd":"app_info"})", nullptr, "malformed request: `id` must be a number"},
        {R"({"id":3})", 3, "malformed request: `cmd` must be a text"},
        {R"({"id":4,"cmd":"app_info","args":[1]})", 4, "invalid args for command `app_info`: expected a JSON object"},
        {R"({"id":5,"cmd":"PTY_SPAWN","args":{}})", 5, "command PTY_SPAWN not found"},
    };
    for (const Case& c : cases) {
        Json answer = exchange(*ws, c.frame);
        EXPECT_EQ(answer["id"], c.id) << c.frame;
        ASSERT_TRUE(answer.contains("err")) << c.frame;
        // rfind from position 0 returning 0 checks that the error starts with error_start.
        EXPECT_EQ(answer["err"].get<std::string>().rfind(c.error_start, 0), 0u) << answer.dump();
    }
    ws->binary(true);
    // A binary frame from the page gets an error answer, and the connection stays open for the
    // request that follows.
    ws->write(asio::buffer(std::string("\x01\x02")));
    EXPECT_EQ(receive(*ws)["err"], "malformed request: binary frames are not accepted");

    Json answer = exchange(*ws, R"({"id":9,"cmd":"app_info","args":{}})");
    EXPECT_EQ(answer["id"], 9);
    EXPECT_EQ(answer["ok"]["version"], "0.1.1");
}

// The close frames a page gets when the host ends its connection, with the code that says why.
TEST_F(ServeTest, AnOversizedFrameIsClosedWith1009) {
    auto ws = open("test-key-0123456789", origin());
    // Only the header of a 17 MiB text frame, masked as a page's are: the host refuses it by its
    // announced length before reading any of it, and does not wait for a body that never comes.
    std::string header = {'\x81', '\xff'};
    // 0x81 is FIN plus the text opcode. 0xff is the mask bit plus the length marker 127, which
    // says an 8-byte length follows.
    const std::uint64_t length = 17u * 1024 * 1024;
    // The loop writes the length big-endian, most significant byte first, 17825792 in all.
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
    // This is the masking key, and no payload bytes follow it.
    header += std::string("\x12\x34\x56\x78", 4);
    // Written to the TCP layer directly, bypassing Beast's own framing.
    asio::write(ws->next_layer(), asio::buffer(header));
    const ReadDeadline deadline(ws->next_layer(), std::chrono::seconds(30));
    const auto [ec, code] = read_until_closed(*ws);
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    // too_big is close code 1009.
    EXPECT_EQ(code, websocket::close_code::too_big);
}

TEST_F(ServeTest, APageThatStopsReadingIsClosedWith1008AndMemoryStaysBounded) {
    auto reader = open("test-key-0123456789", origin());
    auto stalled = open("test-key-0123456789", origin());
    exchange(*reader, R"({"id":1,"cmd":"app_info"})");
    exchange(*stalled, R"({"id":1,"cmd":"app_info"})");
    [[maybe_unused]] const std::size_t before = test::resident_kib();
    // 32 MiB of events while one page keeps reading and the other reads nothing.
    const std::string chunk(256 * 1024, 'y');
    constexpr int chunks = 128;
    // Paced by the reading page, as acknowledged session output is.
    std::atomic<int> received{0};
    std::thread emitter([&] {
        for (int i = 0; i < chunks; ++i) {
            // The emitter stays at most 16 chunks, about 4 MiB, ahead of what the reading page has
            // taken. It stops waiting once a failure is recorded, so it cannot spin for ever.
            while (i - received.load() > 16 && !::testing::Test::HasFailure())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            events.emit_output("s", chunk);
        }
    });
    std::size_t peak = 0;
    for (int i = 0; i < chunks; ++i) {
        const Json frame = receive(*reader);
        ++received;
        if (frame["payload"]["data"] != chunk) {
            ADD_FAILURE() << "frame " << i << " differs";
            break;
        }
        // Resident size is sampled on every eighth frame.
        if (i % 8 == 0) peak = std::max(peak, test::resident_kib());
    }
    emitter.join();
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine on purpose, so only other builds can show
    // the bound in the resident size.
    EXPECT_LT(peak - std::min(peak, before), 48u * 1024) << "resident KiB grew from " << before << " to " << peak;
#endif

    // A host that never closes the stalled page would hold this read for ever.
    beast::flat_buffer buffer;
    beast::error_code ec;
    std::size_t frames = 0;
    {
        // The stalled page reads only now, so everything the host queued for it, up to its close,
        // arrives here.
        const ReadDeadline deadline(stalled->next_layer(), std::chrono::seconds(90));
        while (!ec) {
            stalled->read(buffer, ec);
            buffer.consume(buffer.size());
            ++frames;
        }
    }
    // Fewer frames than chunks shows the host closed the page before sending everything.
    EXPECT_LT(frames, static_cast<std::size_t>(chunks));
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    // policy_error is close code 1008.
    EXPECT_EQ(stalled->reason().code, websocket::close_code::policy_error);
    EXPECT_NE(std::string(stalled->reason().reason.c_str()).find("behind"), std::string::npos);
    // The reading page is still served.
    EXPECT_EQ(exchange(*reader, R"({"id":2,"cmd":"app_info"})")["id"], 2);
}

// A frame the host cannot take is answered with a close frame that says why, delivered whole even
// while the page is still sending, and only that page's connection ends.
TEST_F(ServeTest, FramesTheHostCannotTakeCloseTheirConnectionWithTheRightCode) {
    // A text frame as a page sends it: masked; the first byte carries FIN, the reserved bits and
    // the opcode.
    auto frame = [](unsigned char first, const std::string& payload) {
        std::string out(1, static_cast<char>(first));
        // A single length byte only fits payloads under 126 bytes, which every case here meets.
        out += static_cast<char>(0x80 | payload.size());
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        out.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
        return out;
    };
    struct Case {
        const char* what;
        std::function<void(Socket&)> send;
        websocket::close_code code;
    };
    const Case cases[] = {
        {"a 17 MiB message, sent whole before reading",
         [](Socket& ws) {
             ws.text(true);
             // The whole 17 MiB is written before anything is read, so the close frame must arrive
             // while the page is still sending.
             ws.write(asio::buffer(std::string(17u * 1024 * 1024, 'x')));
         },
         websocket::close_code::too_big},
        {"one byte past the limit",
         [](Socket& ws) {
             ws.text(true);
             ws.write(asio::buffer(std::string(BridgeServer::max_frame_bytes + 1, 'x')));
         },
         websocket::close_code::too_big},
        {"text that is not UTF-8",
         [](Socket& ws) {
             ws.text(true);
             // 0xc3 starts a two-byte sequence, but 0x28 is not a continuation byte.
             ws.write(asio::buffer(std::string(R"({"id":1,"cmd":"app_info","x":")") + "\xc3\x28\"}"));
         },
         websocket::close_code::bad_payload},
        {"a reserved bit set",
         [&](Socket& ws) { asio::write(ws.next_layer(), asio::buffer(frame(0xc1, R"({"id":1})"))); },
         websocket::close_code::protocol_error},
        {"a continuation with no message begun",
         [&](Socket& ws) { asio::write(ws.next_layer(), asio::buffer(frame(0x80, R"({"id":1})"))); },
         websocket::close_code::protocol_error},
        {"an unknown opcode", [&](Socket& ws) { asio::write(ws.next_layer(), asio::buffer(frame(0x83, "x"))); },
         websocket::close_code::protocol_error},
    };
    // The bystander stays open through every case and must still answer after each one.
    auto bystander = open("test-key-0123456789", origin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ws = open("test-key-0123456789", origin());
        // A round trip first proves the connection is registered and serving before it is broken.
        exchange(*ws, R"({"id":1,"cmd":"app_info"})");
        const ReadDeadline deadline(ws->next_layer(), std::chrono::seconds(60));
        c.send(*ws);
        const auto [ec, code] = read_until_closed(*ws);
        EXPECT_EQ(ec, websocket::error::closed) << ec.message();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(exchange(*bystander, R"({"id":2,"cmd":"app_info"})")["id"], 2);
    }
}

// A page tells a host that is gone from a quiet one by the heartbeat.
TEST_F(ServeTest, AQuietHostStillSendsAHeartbeat) {
    auto ws = open("test-key-0123456789", origin());
    std::vector<Json> beats;
    beast::flat_buffer buffer;
    beast::error_code ec;
    {
        const ReadDeadline deadline(ws->next_layer(), std::chrono::seconds(30));
        // Two text frames must arrive within the 30-second deadline, and each must be exactly the
        // heartbeat event with a null payload.
        while (beats.size() < 2 && !ec) {
            ws->read(buffer, ec);
            if (!ec && ws->got_text()) beats.push_back(Json::parse(beast::buffers_to_string(buffer.data())));
            buffer.consume(buffer.size());
        }
    }
    ASSERT_FALSE(ec) << ec.message();
    for (const Json& beat : beats) EXPECT_EQ(beat, (Json{{"event", "heartbeat"}, {"payload", nullptr}}));
}

TEST_F(ServeTest, FloodIsAnsweredInOrderAndAQuitterHarmsNoOne) {
    {
        // Sends a burst and leaves without reading a single answer.
        auto quitter = open("test-key-0123456789", origin());
        quitter->text(true);
        for (int i = 0; i < 2000; ++i) quitter->write(asio::buffer(std::string(R"({"id":1,"cmd":"app_info"})")));
        beast::error_code ignored;
        // The raw socket is closed without a WebSocket close while answers are still pending.
        quitter->next_layer().close(ignored);
    }
    auto ws = open("test-key-0123456789", origin());
    ws->text(true);
    constexpr int n = 5000;
    // Writing on its own thread while this one reads keeps either side from stalling on full
    // buffers.
    std::thread writer([&] {
        for (int i = 0; i < n; ++i) ws->write(asio::buffer(R"({"id":)" + std::to_string(i) + R"(,"cmd":"app_info"})"));
    });
    for (int i = 0; i < n; ++i) {
        Json answer = receive(*ws);
        // Answers must come back in the order the ids were sent.
        ASSERT_EQ(answer["id"], i);
        ASSERT_TRUE(answer.contains("ok"));
    }
    writer.join();
}

TEST_F(ServeTest, EventsReachEveryConnectedPageInOrder) {
    auto a = open("test-key-0123456789", origin());
    auto b = open("test-key-0123456789", origin());
    // A round trip makes sure both are registered before the events go out.
    exchange(*a, R"({"id":1,"cmd":"app_info"})");
    exchange(*b, R"({"id":1,"cmd":"app_info"})");
    // Output in binary frames and other events in text frames keep one order between them.
    const std::string long_id(256, 'i');
    // Escape codes, a multi-byte character, a quote and a newline check that both frame kinds
    // carry the bytes unchanged.
    auto data = [](int i) { return std::to_string(i) + "\x1b[31m \xe2\x9c\x93 \"\n"; };
    std::thread emitter([&] {
        for (int i = 0; i < 100; ++i) {
            // Status wins for multiples of 3. For example, 0 is status, 1 is output under the long
            // id, 2 is binary output, and 21 is status, not long-id output.
            if (i % 3 == 0)
                events.emit(contract::event::pty_status, Json{{"id", "s"}, {"n", i}});
            else
                events.emit_output(i % 10 == 1 ? long_id : "s", data(i));
        }
    });
    // Page a is drained before page b, so b's hundred frames wait queued meanwhile.
    for (auto* ws : {a.get(), b.get()}) {
        for (int i = 0; i < 100; ++i) {
            Json frame = receive(*ws);
            if (i % 3 == 0) {
                ASSERT_EQ(frame["event"], "pty-status");
                ASSERT_EQ(frame["payload"]["n"], i);
                continue;
            }
            ASSERT_EQ(frame["event"], "pty-data");
            // An id too long for the binary frame goes as an ordinary event.
            ASSERT_EQ(frame.contains("binary"), i % 10 != 1) << i;
            ASSERT_EQ(frame["payload"]["id"], i % 10 == 1 ? long_id : "s");
            ASSERT_EQ(frame["payload"]["data"], data(i));
        }
    }
    emitter.join();
}

TEST_F(ServeTest, ServesTheEmbeddedPageWithItsPolicyAndRefusesOtherHosts) {
    // Any key in the query is accepted for the page itself.
    auto page = get("/?key=whatever", host());
    ASSERT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_NE(page.body().find("<div id=\"root\">"), std::string::npos);
    EXPECT_EQ(page["Content-Security-Policy"],
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
              "blob:; font-src 'self' data:; connect-src 'self' ws://" +
                  host() + "; frame-ancestors 'none'");
    EXPECT_EQ(page["X-Frame-Options"], "DENY");
    EXPECT_EQ(get("/no-such-file.js", host()).result(), http::status::not_found);
    // A foreign Host header is refused with 403 before any file is looked up.
    EXPECT_EQ(get("/", "evil.example").result(), http::status::forbidden);
}

}  // namespace
}  // namespace vexlor
