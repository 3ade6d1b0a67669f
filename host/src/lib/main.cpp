/*
 * Program entry point: parses the options, handles help and version, sets up logging, then either
 * opens the interface in a window or serves it on loopback. On Windows the server always runs and,
 * unless serve mode is asked for, opens an app window once it is listening. Elsewhere a window
 * opens only when the build has one and a display is set; otherwise a message says why, and the
 * server runs.
 */
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/login_path.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "lib/options.hpp"
#include "shell/serve.hpp"
#if defined(_WIN32)
#include "shell/app_window.hpp"
#endif
#ifdef VEXLOR_WINDOW
#include "shell/window.hpp"
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A session's program may close its terminal before we write to it; that is an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const auto parsed = vexlor::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.error) {
        std::cerr << "vexlor: " << *parsed.error << "\n\n" << vexlor::usage_text();
        // A bad option exits with code 2, after the error message and the usage text.
        return 2;
    }
    const vexlor::Options& options = parsed.options;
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
#if !defined(_WIN32)
    vexlor::adopt_login_path();
#endif
#if defined(_WIN32)
    // No web view in the Windows build yet: the page opens in a browser window instead.
    vexlor::ServeOptions serve;
    serve.port = options.port;
    // In serve mode no window is opened, and the page is only served.
    if (!options.serve) serve.on_listening = vexlor::open_app_window;
    return vexlor::run_serve(serve);
#else
    if (!options.serve) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is set but empty counts as absent.
        const bool display = (x11 && *x11) || (wayland && *wayland);
#ifdef VEXLOR_WINDOW
        // The window gets the test script and the raw arguments.
        if (display) return vexlor::run_window({options.test_script, std::vector<std::string>(argv + 1, argv + argc)});
#endif
        // Both messages lead to the same loopback server below.
        if (!display)
            std::cerr << "vexlor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                         "serving the interface on loopback instead\n";
#ifndef VEXLOR_WINDOW
        else
            std::cerr << "vexlor: this build has no window; serving the interface on loopback instead\n";
#endif
    }
    vexlor::ServeOptions serve;
    serve.port = options.port;
    return vexlor::run_serve(serve);
#endif
}
