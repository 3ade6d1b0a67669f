/*
 * The entry point: parses the command line, handles the hook, help and version forms without
 * starting the app, then sets up logging and hands the arguments to run_app. A command-line
 * mistake prints the message and the usage text, and exits with 2.
 */
#include <csignal>
#include <iostream>

#include "app/options.hpp"
#include "app/run.hpp"
#include "base/log.hpp"
#include "sessions/hook_channel.hpp"
#include "build_config.hpp"

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A session's program may close its terminal before we write to it; that is an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = vexlor::parse_options(args);
    if (parsed.error) {
        std::cerr << "vexlor: " << *parsed.error << "\n\n" << vexlor::usage_text();
        return 2;
    }
    const vexlor::Options& options = parsed.options;
    // A hook run exits with whatever HookChannel::send returns; hook_json is passed as a pointer,
    // null when no JSON argument was given.
    if (options.hook)
        return vexlor::HookChannel::send(options.hook_agent, options.hook_json ? &*options.hook_json : nullptr);
    if (options.help) {
        std::cout << vexlor::usage_text();
        return 0;
    }
    if (options.version) {
        std::cout << "vexlor " << vexlor::build::version << "\n";
        return 0;
    }
    vexlor::log::configure(vexlor::log::program_settings(options.verbose));
    vexlor::log::debug(std::string("vexlor ") + vexlor::build::version + " starting");
    // args are moved only here, after parsing, because parse_options copied what it needed into
    // Options.
    return vexlor::run_app(options, std::move(args));
}
