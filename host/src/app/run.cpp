// The composition root: the only place that knows every part of the program. Below it, each
// shell sees the command table, an event sink and the shut-down hook; the core sees neither shell.
#include "app/run.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "app/host_core.hpp"
#include "app/login_path.hpp"
#include "app/options.hpp"
#include "app/restart.hpp"
#include "bridge/shell.hpp"
#include "platform/known_folders.hpp"
#include "serve/serve_shell.hpp"
#if defined(_WIN32)
#include "serve/app_window.hpp"
#else
#include "update/updater.hpp"
#endif
#ifdef VEXLOR_WINDOW
#include "window/window.hpp"
#endif

namespace vexlor {

namespace {

struct PickedShell {
    std::unique_ptr<Shell> shell;
    Restart::Form restart_form = Restart::Form::in_place;
    int failure = 0;  // the exit code when there is no shell
};

PickedShell pick_shell(const Options& options) {
    ServeOptions serve;
    serve.port = options.port;
    serve.new_key = options.new_key;
    try {
        serve.state_folder = state_folder();
    } catch (const std::exception&) {
        // Then the key lives for this run only, and the serve shell says so.
    }
#if defined(_WIN32)
    // No web view in the Windows build yet: the page opens in a browser window instead.
    if (!options.serve) serve.on_listening = open_app_window;
#else
    if (!options.serve) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool display = (x11 && *x11) || (wayland && *wayland);
#ifdef VEXLOR_WINDOW
        if (display) {
            std::string error;
            auto window = make_window_shell({options.test_script}, error);
            if (!window) {
                if (error.empty()) return {nullptr, Restart::Form::detached, 0};  // another start has the window
                std::cerr << "vexlor: " << error << "\n";
                return {nullptr, Restart::Form::detached, 1};
            }
            return {std::move(window), Restart::Form::detached, 0};
        }
#endif
        if (!display)
            std::cerr << "vexlor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                         "serving the interface on loopback instead\n";
#ifndef VEXLOR_WINDOW
        else
            std::cerr << "vexlor: this build has no window; serving the interface on loopback instead\n";
#endif
    }
#endif
    return {make_serve_shell(std::move(serve)), Restart::Form::in_place, 0};
}

}  // namespace

int run_app(const Options& options, std::vector<std::string> args) {
    PickedShell picked = pick_shell(options);
    if (!picked.shell) return picked.failure;
    Shell& shell = *picked.shell;
#if !defined(_WIN32)
    // Read while the rest starts; the shell has set the environment up by now.
    LoginPathAdoption login_path;
#endif

    // Declared after the shell, so that the core, whose threads post to the shell's loop and
    // sink, goes first.
    HostCore core(shell.loop(), shell.events());
#if !defined(_WIN32)  // the Windows build has no updater yet
    auto updater = register_updater(core.commands(), shell.events(), updater_settings_for_this_program());
#endif
    Restart restart(picked.restart_form, std::move(args));
    restart.register_command(core.commands(), [&shell] { shell.close(); });

    // The one shut-down order: nothing new starts, every session ends, then the page is left.
    bool ended = false;
    auto shut_down = [&] {
        if (ended) return;
        ended = true;
#if !defined(_WIN32)
        updater->cancel();
#endif
        core.kill_all_sessions();
        shell.stop();
    };
    if (auto error = shell.open(core.commands(), shut_down)) {
        std::cerr << "vexlor: " << *error << "\n";
        return 1;
    }
#if !defined(_WIN32)
    // Before the first command, which may look for or start a program.
    login_path.adopt();
#endif
    shell.run();
    shut_down();
    return restart.requested() ? restart.start_again() : 0;
}

}  // namespace vexlor
