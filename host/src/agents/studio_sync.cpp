/*
 * Works out the port a Rojo project's Studio plugin connects to, finds free local ports for an
 * agent's server, and offers both through three async commands. find_rojo_project lists the
 * folder, picks the project file and reads its servePort through studio_port_of. A read or parse
 * failure is kept as text in the result rather than thrown. Every port check goes through
 * try_bind, a trial bind on loopback. pick_serve_port walks an agent's block with it, and
 * port_in_use_text names whoever holds a port that is taken.
 */
#include "agents/studio_sync.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge/command_table.hpp"
#include "platform/files.hpp"
#include "platform/locator.hpp"
#include "platform/port_holder.hpp"

namespace vexlor {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view default_project_file = "default.project.json";
constexpr std::string_view project_suffix = ".project.json";

// A trial bind on the loopback address, closed at once. Only a listener makes a port taken: the
// connections a server closed (Studio's, to the server that had the port) linger in TIME_WAIT, and
// servers such as Rojo bind over those, so the trial does too. Windows' address reuse would bind
// over a listener as well, so it is left off there.
std::optional<std::uint16_t> try_bind(std::uint16_t port) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (ec) return std::nullopt;
#ifndef _WIN32
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return std::nullopt;
#endif
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return std::nullopt;
    // For port 0 the system picks the port, so reading the bound endpoint back is what makes
    // try_bind(0) return a real free port.
    const std::uint16_t bound = acceptor.local_endpoint(ec).port();
    if (ec) return std::nullopt;
    return bound;
}

}  // namespace

std::uint16_t studio_port_of(std::string_view project_json) {
    // Parsing with exceptions off turns bad text into a discarded value, which is not an object,
    // so it meets the same CommandError as a JSON array would.
    const Json project = Json::parse(project_json, nullptr, false);
    if (!project.is_object()) throw CommandError("the Rojo project file is not a JSON object");
    if (!project.contains("servePort")) return rojo_default_port;
    const Json& port = project["servePort"];
    // Only an integer from 1 to 65535 passes: 34873 is returned, while 0, 70000 or the string
    // "34873" throw.
    if (!port.is_number_integer() || port.get<std::int64_t>() < 1 || port.get<std::int64_t>() > 65535)
        throw CommandError("servePort in the Rojo project file is not a port number: " + describe_json(port));
    return static_cast<std::uint16_t>(port.get<std::int64_t>());
}

std::optional<RojoProject> find_rojo_project(const std::string& root) {
    std::vector<std::string> names;
    try {
        for (const ListedEntry& entry : list_directory(root)) {
            const std::string_view name = entry.name;
            // The name must be longer than the suffix, so a file named exactly ".project.json" is
            // not taken as a project.
            if (!entry.is_dir && name.size() > project_suffix.size() && name.ends_with(project_suffix))
                names.push_back(entry.name);
        }
    } catch (const std::exception& e) {
        throw CommandError(std::string("cannot read the project folder: ") + e.what());
    }
    if (names.empty()) return std::nullopt;
    std::sort(names.begin(), names.end());
    const auto chosen = std::find(names.begin(), names.end(), default_project_file);
    RojoProject project;
    // Sorting first makes names.front() the first name by byte order: of "b.project.json" and
    // "a.project.json", "a.project.json" is chosen unless default.project.json is also present.
    project.file = chosen != names.end() ? *chosen : names.front();
    try {
        std::string text;
        read_file_if_present((fs::path(root) / project.file).string(), text);
        project.studio_port = studio_port_of(text);
    } catch (const std::exception& e) {
        // Storing the error keeps the chosen file name and the default port usable, and the
        // rojo_project command reports the text as "problem".
        project.problem = e.what();
    }
    return project;
}

bool nothing_listens_on(std::uint16_t port) { return try_bind(port).has_value(); }

std::uint16_t pick_serve_port(std::optional<PortBlock> block) {
    if (!block) {
        if (const auto port = try_bind(0)) return *port;
        throw CommandError("no free local port could be found");
    }
    // Counting in 32 bits keeps first + count from wrapping: first 65530 with count 10 tries 65530
    // to 65535 and stops. Port 0 is skipped because binding it would succeed on a system-chosen
    // port rather than test port 0.
    for (std::uint32_t port = block->first; port < std::uint32_t(block->first) + block->count && port <= 65535; ++port)
        if (port != 0 && nothing_listens_on(static_cast<std::uint16_t>(port))) return static_cast<std::uint16_t>(port);
    throw CommandError("every port of the agent's block " + std::to_string(block->first) + "-" +
                       std::to_string(block->first + block->count - 1) + " is in use");
}

std::string port_in_use_text(std::uint16_t port) {
    std::string text = "port " + std::to_string(port) + " is in use";
    const auto holder = port_holder(port);
    if (!holder) return text;
    // A holder whose pid is 0 is reported as another user's program, without a name or process
    // number.
    if (holder->pid == 0) return text + " by a program of another user";
    return text + " by " + (holder->program.empty() ? "a program" : holder->program) + " (process " +
           std::to_string(holder->pid) + ")";
}

void register_studio_commands(CommandTable& table) {
    table.add_async("rojo_project", [](const Args& args) {
        const std::string root = args.text("root");
        const auto rojo = locate("rojo");
        const auto project = find_rojo_project(root);
        Json out = {{"rojo", rojo ? Json(*rojo) : Json(nullptr)},
                    {"project_file", project ? Json(project->file) : Json(nullptr)},
                    {"studio_port", project ? project->studio_port : rojo_default_port}};
        if (project && !project->problem.empty()) out["problem"] = project->problem;
        return out;
    });
    // Inverts the trial bind: true when the port could not be bound, meaning something listens
    // there.
    table.add_async("port_listening", [](const Args& args) { return Json(!nothing_listens_on(args.count("port"))); });
    table.add_async("serve_port", [](const Args& args) {
        if (!args.has("port")) return Json{{"port", pick_serve_port(std::nullopt)}};
        const std::uint16_t port = args.count("port");
        // Port 0 is rejected here because the trial bind on 0 would succeed and report it as free.
        if (port == 0) throw CommandError("port 0 is not a port a server can be asked to use");
        if (!nothing_listens_on(port)) throw CommandError(port_in_use_text(port));
        return Json{{"port", port}};
    });
}

}  // namespace vexlor
