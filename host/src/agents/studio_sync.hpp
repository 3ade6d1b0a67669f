#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/port_block.hpp"

namespace vexlor {

class CommandTable;

// The port Rojo serves on, and the Studio plugin connects to, when the project file names none.
constexpr std::uint16_t rojo_default_port = 34872;

struct RojoProject {
    std::string file;  // the file's name in the project's top folder
    std::uint16_t studio_port = rojo_default_port;
    std::string problem;  // why servePort could not be read, when it could not
};

// The project file `rojo serve` picks in a folder: default.project.json, else the first
// *.project.json by name; nothing when there is none.
std::optional<RojoProject> find_rojo_project(const std::string& root);

// The project file's servePort, else Rojo's default; throws CommandError for a servePort that is
// not a port number, or for text that is not a JSON object.
std::uint16_t studio_port_of(std::string_view project_json);

// A range of ports an agent may serve on.
// A free local port for an agent's server: the first free one of its block, or one the system
// hands out when the agent has no block. Throws CommandError when the block is full.
std::uint16_t pick_serve_port(std::optional<PortBlock> block);

// Whether nothing listens on the port on this machine's loopback address.
bool nothing_listens_on(std::uint16_t port);

// "port 34872 is in use by rojo (process 4711)", naming the holder as far as it can be seen.
std::string port_in_use_text(std::uint16_t port);

// rojo_project {root} -> {rojo: path | null, project_file: name | null, studio_port, problem?}
// serve_port {port?} -> {port}: the given port when free (else an error naming its holder), or a
// free one.
// port_listening {port} -> bool: whether something listens on it, which is how a started server is
// known to be up (Rojo prints its greeting before it binds).
void register_studio_commands(CommandTable& table);

}  // namespace vexlor
