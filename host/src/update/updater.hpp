#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "update/semver.hpp"

namespace vexlor {

class CommandTable;
class EventSink;

struct UpdaterSettings {
    std::string endpoint;    // base address; the description is at ENDPOINT/updates/latest.json
    std::string public_key;  // Base64 of the minisign public key file
    std::string current_version;
    std::string target;      // the release description's platform key, "linux-x86_64"
    std::string executable;  // the file an install replaces
    std::chrono::milliseconds check_time_limit{20000};
    std::chrono::milliseconds progress_interval{100};  // at most one progress event per interval
};

// This program's settings: the build's endpoint and key, or both from VEXLOR_UPDATE_ENDPOINT and
// VEXLOR_UPDATE_PUBKEY when both are set; the running executable.
UpdaterSettings updater_settings_for_this_program();

// Checks the update endpoint for a newer release, downloads it with progress events, verifies its
// minisign signature and installs it over the executable. Safe to call from worker threads.
class Updater {
public:
    Updater(UpdaterSettings settings, EventSink& events);

    // null when nothing newer is published, else {version, current_version, body, date}.
    Json check();
    // Downloads and installs the release the last check offered (checking again if none did),
    // emitting "updater-progress" events. null once the new executable is in place.
    // version: the one the user was shown; empty: whichever is offered.
    Json download_and_install(const std::string& version = {});

    // Makes a running check or download fail soon: shut-down must not wait for it.
    void cancel() { cancelled_ = true; }

private:
    struct Release {
        std::string version;
        Json notes;
        Json date;
        std::string url;
        std::string signature;
    };
    std::optional<Release> fetch_newer();
    void emit(Json payload);

    const UpdaterSettings settings_;
    EventSink& events_;
    std::mutex mutex_;
    std::optional<Release> offered_;   // guarded by mutex_
    std::optional<SemVer> installed_;  // guarded by mutex_: the version put in place, not yet running
    std::atomic<bool> installing_{false};
    std::atomic<bool> cancelled_{false};
};

// Adds "updater.check" and "updater.download_and_install" (both on the worker pool).
std::shared_ptr<Updater> register_updater(CommandTable& table, EventSink& events, UpdaterSettings settings);

}  // namespace vexlor
