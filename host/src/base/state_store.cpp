/*
 * Keeps a versioned JSON object on disk for each StateFile, and collects notices for the user. A
 * StateFile reads its file once when it is built and sets aside a file it cannot use. After that,
 * get, all and update each call refresh under the mutex. refresh reads the file again only when
 * its stamp differs from the one last seen. update holds a lock file through its read, change and
 * atomic write, then records the new stamp so that its own write is not read back.
 */
#include "base/state_store.hpp"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

std::string set_aside_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
#if defined(_WIN32)
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

StateFile::StateFile(std::string folder, const std::string& name, int version)
    : folder_(std::move(folder)), path_(join_path(folder_, name)), version_(version) {
    load();
}

void StateFile::load() {
    // The stamp is taken before the read, so a change made between the two looks new to the next
    // refresh.
    seen_ = file_stamp(path_);
    std::string bytes;
    try {
        // A missing file leaves data_ as the empty object and is not an error.
        if (!read_file_if_present(path_, bytes)) return;
    } catch (const std::exception& e) {
        notices_.push_back("Could not read " + path_ + ": " + e.what() + ". Starting without it.");
        return;
    }
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object() ||
        !parsed.contains("version") || !parsed["version"].is_number_integer()) {
        set_aside("it is not a file Vexlor can read");
        return;
    }
    // An equal or older version is taken as it is; only a newer one is refused, because its shape
    // is unknown here.
    if (parsed["version"].get<int>() > version_) {
        set_aside("it was written by a newer version of Vexlor");
        return;
    }
    data_ = std::move(parsed["data"]);
}

void StateFile::set_aside(const std::string& why) {
    // The file keeps its name plus a suffix with the UTC time, and stays in the same folder, so a
    // second set-aside gets a different name.
    const std::string aside = path_ + ".unreadable-" + set_aside_stamp();
    try {
        rename_file(path_, aside);
        notices_.push_back("Could not use " + path_ + " (" + why + "); it was kept as " + aside + ".");
    } catch (const std::exception& e) {
        // Left where it is: the first write would replace it, so writes stay off until the user acts.
        notices_.push_back("Could not use " + path_ + " (" + why + ") nor move it aside: " + e.what() + ".");
        writable_ = false;
    }
}

void StateFile::refresh() const {
    const FileStamp now = file_stamp(path_);
    // An unchanged stamp means there is nothing to do, and a file that has vanished leaves the
    // copy in memory as it is instead of emptying it.
    if (now == seen_ || !now.exists) return;
    std::string bytes;
    try {
        if (!read_file_if_present(path_, bytes)) return;
    } catch (const std::exception&) {
        return;  // kept as it was; the next change writes the whole of it
    }
    Json parsed = Json::parse(bytes, nullptr, false);
    // A file of a newer version or a damaged one is not taken: this host's copy stays.
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object() ||
        !parsed.contains("version") || !parsed["version"].is_number_integer() ||
        parsed["version"].get<int>() > version_)
        return;
    data_ = std::move(parsed["data"]);
    // seen_ moves only when new data is taken, so a damaged file is read again on each call until
    // it changes.
    seen_ = now;
}

Json StateFile::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    refresh();
    auto it = data_.find(key);
    return it == data_.end() ? Json(nullptr) : *it;
}

Json StateFile::all() const {
    std::lock_guard lock(mutex_);
    refresh();
    return data_;
}

void StateFile::update(const std::string& key, const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    if (!writable_)
        throw std::runtime_error("cannot save " + path_ + ": the unreadable file there has not been moved aside");
    create_folders(folder_);
    // The lock file keeps other hosts out from the refresh to the write, so each change applies to
    // the newest copy and none is lost.
    const FileLock others(path_ + ".lock");
    refresh();
    Json next = data_;
    // An absent key reaches change as null, and a null left by change removes the key: setting
    // "theme" from null to "dark" adds it, and setting it back to null erases it.
    Json value = next.contains(key) ? next[key] : Json(nullptr);
    change(value);
    if (value.is_null())
        next.erase(key);
    else
        next[key] = std::move(value);
    Json file = Json::object();
    file["version"] = version_;
    file["data"] = next;
    write_file_atomically(path_, file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    data_ = std::move(next);
    // Recording this write's stamp keeps the next refresh from reading the same content again.
    seen_ = file_stamp(path_);
}

std::vector<std::string> StateFile::take_notices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

StateStore::StateStore(const std::string& settings_folder, const std::string& state_folder)
    : settings_(settings_folder, "settings.json", format_version), state_(state_folder, "state.db", "state.json") {}

std::vector<std::string> StateStore::take_notices() {
    auto notices = settings_.take_notices();
    for (auto& n : state_.take_notices()) notices.push_back(std::move(n));
    std::lock_guard lock(mutex_);
    for (auto& n : own_notices_) notices.push_back(std::move(n));
    own_notices_.clear();
    return notices;
}

void StateStore::add_notice(std::string text) {
    std::lock_guard lock(mutex_);
    own_notices_.push_back(std::move(text));
}

}  // namespace vexlor
