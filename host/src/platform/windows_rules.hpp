#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locator.hpp"

namespace vexlor::windows {

// How the Windows locator sees the disk; tests supply their own.
struct FileProbe {
    std::function<bool(const std::string&)> is_file;  // a file, or a link to one
    std::function<bool(const std::string&)> is_executable_binary;
};

struct SearchEnv {
    std::string path;     // PATH, folders separated by ';'
    std::string pathext;  // PATHEXT; empty gives the system's default list
    std::string cwd;      // the current folder
};

// name + ".cmd", then name + ".exe", then the bare name, each over the whole PATH: a .cmd file
// anywhere wins over an .exe earlier in PATH.
std::optional<std::string> locate(std::string_view name, const SearchEnv& env, const FileProbe& probe);

// .cmd and .bat files run through the command interpreter.
LaunchForm launch_form(const std::string& path, std::vector<std::string> args);

// The command line for CreateProcessW: each argument quoted so the program's C runtime splits it
// back unchanged. Through cmd.exe the part after /c is parsed by cmd itself, so there every
// argument is also kept inside quotes where its metacharacters are inert; nothing is returned
// for arguments cmd cannot carry safely (line breaks, NUL, and '%', which cmd expands even
// inside quotes, before it parses anything else).
std::optional<std::string> command_line(const LaunchForm& form);

// One argument quoted by the rules of CommandLineToArgvW.
std::string quote_argument(std::string_view arg);

}  // namespace vexlor::windows
