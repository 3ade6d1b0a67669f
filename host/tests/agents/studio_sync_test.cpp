/*
 * Exercises the serve-port side of the Studio sync agent. It checks reading a port from project
 * JSON, choosing the project file a folder's Rojo serve would use, and pulling listener inodes out
 * of a kernel TCP socket table. It also checks whether a port is held and picking a free one. The
 * port tests bind real loopback acceptors on OS-chosen ports, so they check live socket state
 * without depending on any fixed port number.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "agents/studio_sync.hpp"
#include "bridge/command_table.hpp"
#include "platform/port_holder.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One parsing case: the JSON text and the port studio_port_of must return, or -1 when it must
// throw CommandError instead.
struct PortCase {
    const char* json;
    int port;  // -1: refused
};

class StudioPortOf : public ::testing::TestWithParam<PortCase> {};

// The sign of the expected port picks between a throw check and a value check; the JSON is
// streamed so a failure names its input.
TEST_P(StudioPortOf, ReadsServePortOrTheDefault) {
    const PortCase c = GetParam();
    if (c.port < 0)
        EXPECT_THROW(studio_port_of(c.json), CommandError) << c.json;
    else
        EXPECT_EQ(studio_port_of(c.json), c.port) << c.json;
}

// A project without servePort yields 34872. Zero and 65536 fall outside the range of TCP ports and
// are refused. A quoted number, a fraction, an array and unparsable text are refused too.
INSTANTIATE_TEST_SUITE_P(Cases, StudioPortOf,
                         ::testing::Values(PortCase{R"({"name": "game", "tree": {}})", 34872},
                                           PortCase{R"({"servePort": 34873})", 34873},
                                           PortCase{R"({"servePort": 0})", -1}, PortCase{R"({"servePort": 65536})", -1},
                                           PortCase{R"({"servePort": "34872"})", -1},
                                           PortCase{R"({"servePort": 34872.5})", -1}, PortCase{"[34872]", -1},
                                           PortCase{"{not json", -1}));

// Each case lists name/text pairs to write under a fresh temp root, the file expected to be
// chosen, its expected port, and whether a problem message is expected.
struct ProjectCase {
    std::vector<std::pair<std::string, std::string>> files;
    std::string chosen;  // empty: none found
    int port;
    bool problem;
};

TEST(FindRojoProject, PicksTheFileRojoServeWouldUse) {
    // Traced: a bare project.json is not picked. Of two named projects the alphabetically first
    // wins (alpha over zeta), but default.project.json beats alpha. A servePort of -3 still picks
    // the file, falls back to 34872 and reports a problem.
    const ProjectCase cases[] = {
        {{{"README.md", "x"}, {"project.json", "{}"}}, "", 0, false},
        {{{"zeta.project.json", "{}"}, {"alpha.project.json", R"({"servePort": 4000})"}},
         "alpha.project.json",
         4000,
         false},
        {{{"alpha.project.json", "{}"}, {"default.project.json", R"({"servePort": 4001})"}},
         "default.project.json",
         4001,
         false},
        {{{"default.project.json", R"({"servePort": -3})"}}, "default.project.json", 34872, true},
        // A folder named like a project file is not one.
        {{{"dir.project.json/x", "{}"}}, "", 0, false},
    };
    for (const ProjectCase& c : cases) {
        test::TempDir root;
        // A name containing a slash places the file inside a folder, which makes dir.project.json
        // a folder in the last case.
        for (const auto& [name, text] : c.files) test::write_file(root / name, text);
        const auto found = find_rojo_project(root.path());
        if (c.chosen.empty()) {
            // The streamed message is only built when the expectation fails, that is when found
            // holds a value, so dereferencing it here is sound.
            EXPECT_FALSE(found) << found->file;
            continue;
        }
        // ASSERT returns from the whole test on failure, which keeps the dereferences below from
        // touching an empty optional.
        ASSERT_TRUE(found) << c.chosen;
        EXPECT_EQ(found->file, c.chosen);
        EXPECT_EQ(found->studio_port, c.port);
        EXPECT_EQ(!found->problem.empty(), c.problem) << found->problem;
    }
}

// Only the listening row counts for a port. For port 0x8838, row 111 counts and row 222, a
// connection on the same local port, does not. Row 333 counts for its own port although its
// address is all zeros, and the garbage row is skipped.
TEST(ListeningInodes, TakesOnlyListenersOnThePort) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:8838 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
        "   1: 0100007F:8838 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
        "   2: 00000000:8839 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n"
        "   3: garbage\n";
    EXPECT_EQ(listening_inodes(table, 0x8838), std::vector<std::uint64_t>{111});
    EXPECT_EQ(listening_inodes(table, 0x8839), std::vector<std::uint64_t>{333});
    EXPECT_TRUE(listening_inodes(table, 80).empty());
    // Text that is not a table yields an empty list rather than an error.
    EXPECT_TRUE(listening_inodes("not a table", 0x8838).empty());
}

// Reads the kernel's command name for this process, which the in-use message is expected to name
// when the test itself holds the port.
std::string own_command_name() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(ServePorts, AHeldPortIsReportedWithItsHolderAndSkippedInABlock) {
    asio::io_context io;
    // Binding port 0 lets the OS assign a free port, read back on the next line.
    tcp::acceptor held(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint16_t port = held.local_endpoint().port();

    EXPECT_FALSE(nothing_listens_on(port));
    EXPECT_EQ(port_in_use_text(port), "port " + std::to_string(port) + " is in use by " + own_command_name() +
                                          " (process " + std::to_string(::getpid()) + ")");

    // A block of 20 ports starting at the held one must skip it and return a later port that is
    // free.
    const std::uint16_t next = pick_serve_port(PortBlock{port, 20});
    EXPECT_NE(next, port);
    EXPECT_GT(next, port);
    EXPECT_TRUE(nothing_listens_on(next));
    // A block holding only the busy port leaves nothing to pick, so picking throws.
    EXPECT_THROW(pick_serve_port(PortBlock{port, 1}), CommandError);

    held.close();
    EXPECT_TRUE(nothing_listens_on(port));
    // Once nothing listens, no holder is found and the message stops after "is in use".
    EXPECT_EQ(port_in_use_text(port), "port " + std::to_string(port) + " is in use");
}

TEST(ServePorts, ConnectionsLeftByAStoppedServerDoNotHoldItsPort) {
    asio::io_context io;
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint16_t port = listener.local_endpoint().port();
    tcp::socket client(io);
    client.connect(listener.local_endpoint());
    tcp::socket served = listener.accept();
    // The server closes first, so its side of the connection waits in TIME_WAIT on the port.
    served.shutdown(tcp::socket::shutdown_both);
    served.close();
    char byte;
    boost::system::error_code ec;
    // Reading until the server's close arrives ensures the server side has finished closing before
    // the client closes; the error code absorbs the end-of-stream result.
    client.read_some(asio::buffer(&byte, 1), ec);
    client.close();
    listener.close();
    // The leftover TIME_WAIT entry is not a listener, so the port reads as free.
    EXPECT_TRUE(nothing_listens_on(port));
}

TEST(ServePorts, PortsPickedWithoutABlockAreFree) {
    // With no block, any free port may come back, but never 0.
    const std::uint16_t first = pick_serve_port(std::nullopt);
    EXPECT_NE(first, 0);
    EXPECT_TRUE(nothing_listens_on(first));
}

}  // namespace
}  // namespace vexlor
