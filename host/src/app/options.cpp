/*
 * Turns the command-line arguments into Options. The hook form is recognised only as the first
 * argument and takes the rest as raw values; otherwise each argument must be a known flag, and the
 * first mistake stops parsing with a message for the user. Combinations are not checked, so --port
 * or --new-key are accepted without --serve.
 */
#include "app/options.hpp"

#include <charconv>

namespace vexlor {

namespace {

// The whole text must be digits, within 0 to 65535: "8080" parses, while "", "80x", "70000" and
// "-1" (no sign is read into an unsigned type) give nullopt.
std::optional<std::uint16_t> parse_port(const std::string& text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    // Arguments after the agent are not parsed as options, so "hook a --help" sets hook_json to
    // "--help".
    if (!args.empty() && args[0] == "hook") {
        if (args.size() < 2 || args.size() > 3) {
            parsed.error = "hook needs the agent's name and at most one JSON argument";
            return parsed;
        }
        o.hook = true;
        o.hook_agent = args[1];
        if (args.size() == 3) o.hook_json = args[2];
        return parsed;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version" || arg == "-V") {
            o.version = true;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--serve") {
            o.serve = true;
        } else if (arg == "--new-key") {
            o.new_key = true;
        } else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            std::string value;
            if (arg == "--port") {
                if (i + 1 == args.size()) {
                    parsed.error = "--port needs a number";
                    return parsed;
                }
                // The next argument is consumed whatever it is, so "--port --verbose" is rejected
                // as a port and not read as a flag.
                value = args[++i];
            } else {
                // Seven characters skip "--port="; "--port=" alone leaves an empty value, which
                // parse_port refuses.
                value = arg.substr(7);
            }
            auto port = parse_port(value);
            if (!port) {
                parsed.error = "--port needs a number from 0 to 65535, not " + value;
                return parsed;
            }
            // A later --port replaces an earlier one.
            o.port = *port;
        } else if (arg == "--test-script") {
            if (i + 1 == args.size()) {
                parsed.error = "--test-script needs a file";
                return parsed;
            }
            // Like --port, the following argument is taken as the file even when it begins with
            // "--".
            o.test_script = args[++i];
        } else {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
    }
    return parsed;
}

std::string usage_text() {
    return "Usage: vexlor [--serve [--port N] [--new-key]] [--verbose]\n"
           "\n"
           "Runs several AI coding agents side by side on a Roblox project.\n"
           "\n"
           "  (no option)   open the Vexlor window; without a display, serve instead\n"
           "  --serve       serve the interface on 127.0.0.1 and print its address; the key in it\n"
           "                is kept for the next runs\n"
           "  --port N      the port to serve on (default: the last one when it is free, else a\n"
           "                free one)\n"
           "  --new-key     serve with a new key; addresses with the kept one connect no more\n"
           "  --test-script FILE  run FILE in the window's page too (for automated tests)\n"
           "  --verbose     write debug lines to the log as well\n"
           "  --version     print the version and exit\n"
           "  --help        print this text and exit\n"
           "  hook AGENT [JSON]   pass an agent's hook event (JSON, else standard input) to the\n"
           "                      Vexlor that started the agent; agents run this themselves\n";
}

}  // namespace vexlor
