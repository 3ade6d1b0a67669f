/*
 * Finds, downloads, verifies and installs newer releases of the running program. Settings come
 * from build constants, or from the environment pair when both variables are set. fetch_newer
 * validates the settings, fetches ENDPOINT/updates/latest.json and returns the release only if it
 * is newer than the running or already-installed version. check stores that result in offered_.
 * download_and_install reuses offered_ or fetches again, streams the file into a StagedExecutable
 * while emitting progress events, verifies the minisign signature over the bytes read back from
 * disk, commits, and records installed_. mutex_ guards offered_ and installed_, installing_ allows
 * one install at a time, and cancelled_ is passed into every fetch.
 */
#include "update/updater.hpp"

#include <cstdlib>
#include <iostream>

#include "build_config.hpp"
#include "platform/target.hpp"
#include "bridge/command_table.hpp"
#include "bridge/event_sink.hpp"
#include "update/http_fetch.hpp"
#include "update/minisign.hpp"
#include "platform/relaunch.hpp"
#include "update/staged_executable.hpp"

namespace vexlor {

namespace {

// Caps passed as FetchLimits::max_bytes: 1 MiB for the description and 1 GiB for the download.
constexpr std::uint64_t max_description_bytes = 1024 * 1024;
constexpr std::uint64_t max_download_bytes = 1024ull * 1024 * 1024;

// An unset variable and an empty one are treated the same.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A missing key yields a static null Json rather than inserting into the object, and the returned
// reference stays valid after the call.
const Json& field(const Json& object, const char* key) {
    static const Json absent;
    auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

std::string required_text(const Json& object, const char* key, const std::string& where) {
    const Json& value = field(object, key);
    if (!value.is_string()) throw CommandError(where + " has no \"" + key + "\" text");
    return value.get<std::string>();
}

// Notes and date may be left out; anything else in their place is a broken description.
Json optional_text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_null() && !value.is_string())
        throw CommandError(std::string("update description has a \"") + key + "\" that is not text");
    return value;
}

}  // namespace

UpdaterSettings updater_settings_for_this_program() {
    UpdaterSettings settings;
    settings.endpoint = build::update_endpoint;
    settings.public_key = build::update_pubkey;
    const std::string endpoint = env("VEXLOR_UPDATE_ENDPOINT"), key = env("VEXLOR_UPDATE_PUBKEY");
    if (!endpoint.empty() && !key.empty()) {
        // Only as a pair: an endpoint alone would be checked against a key it was never signed with.
        settings.endpoint = endpoint;
        settings.public_key = key;
    } else if (!endpoint.empty() || !key.empty()) {
        std::cerr << "vexlor: VEXLOR_UPDATE_ENDPOINT and VEXLOR_UPDATE_PUBKEY count only when both are set; "
                     "using the built-in update settings\n";
    }
    settings.current_version = build::version;
    // Forms a key such as "linux-x86_64", which must match a key under "platforms" in the
    // description.
    settings.target = std::string(target_os) + "-" + target_arch;
    settings.executable = program_path();
    return settings;
}

Updater::Updater(UpdaterSettings settings, EventSink& events) : settings_(std::move(settings)), events_(events) {}

std::optional<Updater::Release> Updater::fetch_newer() {
    if (settings_.endpoint.empty()) throw CommandError("updates are not set up: this build has no update endpoint");
    if (settings_.public_key.empty()) throw CommandError("updates are not set up: this build has no update public key");
    // Called only for its exception, so a malformed key fails before any network request.
    parse_minisign_key(settings_.public_key);
    auto current = SemVer::parse(settings_.current_version);
    if (!current) throw CommandError("the running version " + settings_.current_version + " is not a semantic version");
    {
        // Until the restart, what is installed counts: offering it again would install it twice.
        std::lock_guard lock(mutex_);
        if (installed_ && compare(*installed_, *current) > 0) current = installed_;
    }

    std::string url = settings_.endpoint;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/updates/latest.json";
    FetchLimits limits;
    limits.time_limit = settings_.check_time_limit;
    limits.connect_limit = settings_.check_time_limit;
    limits.max_bytes = max_description_bytes;
    const std::string text = fetch_text(url, limits, "update check", &cancelled_);

    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        throw CommandError(std::string("update description is not valid JSON: ") + e.what());
    }
    if (!doc.is_object()) throw CommandError("update description is not a JSON object");
    Release release;
    release.version = required_text(doc, "version", "update description");
    const auto offered = SemVer::parse(release.version);
    if (!offered) throw CommandError("update description has an invalid version \"" + release.version + "\"");
    release.notes = optional_text(doc, "notes");
    release.date = optional_text(doc, "pub_date");
    // "platforms" is required even when nothing newer is offered, so a broken description is
    // reported rather than read as "no update".
    const Json& platforms = field(doc, "platforms");
    if (!platforms.is_object()) throw CommandError("update description has no \"platforms\" object");
    // The target's own entry is looked at only for a newer release, so a release without a
    // download for this platform is an error only when it would be offered.
    if (compare(*offered, *current) <= 0) return std::nullopt;

    const Json& entry = field(platforms, settings_.target.c_str());
    if (!entry.is_object())
        throw CommandError("update " + release.version + " has no download for " + settings_.target);
    const std::string where = "update description's " + settings_.target + " entry";
    release.url = required_text(entry, "url", where);
    release.signature = required_text(entry, "signature", where);
    return release;
}

Json Updater::check() {
    auto release = fetch_newer();
    std::lock_guard lock(mutex_);
    // A check that finds nothing also clears an earlier offer, because offered_ takes nullopt.
    offered_ = release;
    if (!release) return nullptr;
    Json record = Json::object();
    record["version"] = release->version;
    record["current_version"] = settings_.current_version;
    // notes and date go out as stored: text or null.
    record["body"] = release->notes;
    record["date"] = release->date;
    return record;
}

void Updater::emit(Json payload) { events_.emit(contract::event::updater_progress, std::move(payload)); }

Json Updater::download_and_install(const std::string& version) {
    // exchange returns the previous value, so a second concurrent install throws. Done clears the
    // flag on every exit, including exceptions.
    if (installing_.exchange(true)) throw CommandError("an update is already being installed");
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{installing_};

    std::optional<Release> release;
    {
        std::lock_guard lock(mutex_);
        release = offered_;
    }
    // With no earlier check, this fetches now; it still gives nullopt when nothing is newer.
    if (!release) release = fetch_newer();
    if (!release) throw CommandError("no update is available");
    // The user agreed to the version they were shown; a newer one published since is offered anew.
    if (!version.empty() && release->version != version)
        throw CommandError("version " + release->version + " is offered now, not " + version + ": check again");
    if (settings_.executable.empty())
        throw CommandError("cannot install the update: the program's own file is unknown");

    // Everything that can be judged before the download is: a wrong key or a folder we cannot
    // write fails at once.
    MinisignVerifier verifier(parse_minisign_key(settings_.public_key), parse_minisign_signature(release->signature));
    // Created before the download so an unwritable folder fails before any bytes are fetched. If
    // anything below throws before commit, its destructor removes the partial file and the old
    // executable stays.
    StagedExecutable staged(settings_.executable);

    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    std::uint64_t pending = 0;
    // Sends the bytes counted since the last event as one Progress event. For example, 16 KiB
    // chunks arriving every 30 ms with a 100 ms interval give about one event per four chunks. A
    // zero count sends nothing.
    auto flush = [&] {
        if (pending == 0) return;
        emit(Json{{"event", "Progress"}, {"chunk_length", pending}});
        pending = 0;
        last = Clock::now();
    };
    FetchLimits limits;
    limits.max_bytes = max_download_bytes;
    FetchSink sink;
    // Resetting the timer here makes the first Progress wait a full interval after Started.
    sink.started = [&](std::optional<std::uint64_t> length) {
        Json event = Json::object();
        event["event"] = "Started";
        event["content_length"] = length ? Json(*length) : Json(nullptr);
        emit(std::move(event));
        last = Clock::now();
    };
    sink.chunk = [&](std::string_view chunk) {
        staged.append(chunk);
        pending += chunk.size();
        // Chunks inside the interval only add to pending; the flush after fetch returns sends the
        // remainder.
        if (Clock::now() - last >= settings_.progress_interval) flush();
    };
    fetch(release->url, limits, sink, "update download", &cancelled_);
    flush();
    emit(Json{{"event", "Finished"}});

    // The signature is checked over the bytes reread from the staged file, which is the same file
    // commit renames into place.
    staged.read_back([&](std::string_view piece) { verifier.update(piece.data(), piece.size()); });
    verifier.verify();
    staged.commit();
    {
        std::lock_guard lock(mutex_);
        offered_.reset();
        // Recording the installed version makes later checks compare against it until the program
        // restarts.
        installed_ = SemVer::parse(release->version);
    }
    return nullptr;
}

std::shared_ptr<Updater> register_updater(CommandTable& table, EventSink& events, UpdaterSettings settings) {
    auto updater = std::make_shared<Updater>(std::move(settings), events);
    // Each command's lambda holds a shared_ptr, so the Updater lives as long as the table keeps
    // the commands. The returned pointer lets the caller call cancel.
    table.add_async("updater.check", [updater](const Args&) { return updater->check(); });
    table.add_async("updater.download_and_install", [updater](const Args& args) {
        // A missing "version" argument becomes empty, which accepts whatever release is offered.
        return updater->download_and_install(args.has("version") ? args.text("version") : std::string());
    });
    return updater;
}

}  // namespace vexlor
