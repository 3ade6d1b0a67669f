#include "base/state_store.hpp"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

std::string timestamp() {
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

}  // namespace

StateFile::StateFile(std::string folder, const std::string& name, int version)
    : folder_(std::move(folder)), path_(join_path(folder_, name)), version_(version) {
    load();
}

void StateFile::load() {
    std::string bytes;
    try {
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
    if (parsed["version"].get<int>() > version_) {
        set_aside("it was written by a newer version of Vexlor");
        return;
    }
    data_ = std::move(parsed["data"]);
}

void StateFile::set_aside(const std::string& why) {
    const std::string aside = path_ + ".unreadable-" + timestamp();
    try {
        rename_file(path_, aside);
        notices_.push_back("Could not use " + path_ + " (" + why + "); it was kept as " + aside + ".");
    } catch (const std::exception& e) {
        // Left where it is: the first write would replace it, so writes stay off until the user acts.
        notices_.push_back("Could not use " + path_ + " (" + why + ") nor move it aside: " + e.what() + ".");
        writable_ = false;
    }
}

Json StateFile::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    return it == data_.end() ? Json(nullptr) : *it;
}

Json StateFile::all() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void StateFile::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    if (!writable_)
        throw std::runtime_error("cannot save " + path_ + ": the unreadable file there has not been moved aside");
    Json next = data_;
    if (value.is_null())
        next.erase(key);
    else
        next[key] = std::move(value);
    create_folders(folder_);
    Json file = Json::object();
    file["version"] = version_;
    file["data"] = next;
    write_file_atomically(path_, file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    data_ = std::move(next);
}

std::vector<std::string> StateFile::take_notices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

StateStore::StateStore(const std::string& settings_folder, const std::string& state_folder)
    : settings_(settings_folder, "settings.json", format_version), state_(state_folder, "state.json", format_version) {}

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
