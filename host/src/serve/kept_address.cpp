/*
 * Keeps serve mode's run key and last port in a StateFile named serve.json inside the state
 * folder, when a folder is given. key reuses a kept key it can trust, or else takes a handed-over
 * key or makes a new one, writes the choice back, and returns a note saying which happened.
 * Without a folder, key makes a one-run key, last_port gives 0, and remember_port does nothing.
 */
#include "serve/kept_address.hpp"

#include <exception>
#include <stdexcept>

#include "base/state_store.hpp"
#include "bridge/run_key.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

constexpr const char* file_name = "serve.json";
constexpr int file_version = 1;

}  // namespace

// Accepts only URL-safe Base64 characters, and at least 22 of them. "abc" fails on length, and 22
// letters with a '+' fail on the character.
bool usable_run_key(std::string_view key) {
    // 22 characters of Base64 carry 132 bits.
    if (key.size() < 22) return false;
    for (const char c : key) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

KeptAddress::KeptAddress(const std::string& folder) {
    if (folder.empty()) return;
    file_ = std::make_unique<StateFile>(folder, file_name, file_version);
    path_ = file_->path();
}

KeptAddress::~KeptAddress() = default;

KeptAddress::Key KeptAddress::key(bool renew, std::string_view handed_over) {
    if (!file_)
        return {make_run_key(), false, "the key is new and for this run only: there is no state folder to keep it in"};
    const Json kept = file_->get("key");
    // A kept key is reused only when it is a usable string, renew is off, and its file's
    // permissions can be checked and keep others out. Any reason against reuse lands in distrust,
    // which later feeds the note.
    const bool usable = kept.is_string() && usable_run_key(kept.get_ref<const std::string&>());
    std::string distrust;
    if (!renew && usable) {
        try {
            if (readable_by_others(path_)) distrust = "other users could read it";
        } catch (const std::exception& e) {
            distrust = std::string("its permissions could not be checked: ") + e.what();
        }
        if (distrust.empty())
            return {kept.get<std::string>(), true,
                    "the key is the one kept in " + path_ + " (--new-key replaces it with a new one)"};
    } else if (!renew && !kept.is_null()) {
        distrust = "it was not a key Vexlor makes";
    }

    Key key;
    // A handed-over key is taken only when the file holds no key at all, so it never replaces a
    // kept one, even a distrusted one.
    if (!renew && kept.is_null() && usable_run_key(handed_over)) {
        key.value = std::string(handed_over);
        key.kept = true;
    } else {
        key.value = make_run_key();
    }
    try {
        file_->set("key", key.value);
    } catch (const std::exception& e) {
        // The old key would open the next runs again: asked to end it, better not to start.
        if (renew) throw std::runtime_error("could not replace the key kept in " + path_ + ": " + e.what());
        key.note = "the key is for this run only: could not keep it in " + path_ + ": " + e.what();
        return key;
    }
    if (key.kept)
        key.note = "the key is the one this run was restarted with, now kept in " + path_;
    else if (renew)
        key.note = "the key is new and kept in " + path_ + "; addresses with the earlier key no longer connect";
    else if (!distrust.empty())
        key.note = "the key is new (the kept one was replaced: " + distrust + ") and kept in " + path_;
    else
        key.note = "the key is new and kept in " + path_ + " for the next runs";
    return key;
}

std::uint16_t KeptAddress::last_port() const {
    if (!file_) return 0;
    const Json port = file_->get("port");
    // A port stored as negative, fractional, or above 65535 reads as unknown, which is 0.
    if (!port.is_number_unsigned() || port.get<std::uint64_t>() > 65535) return 0;
    return static_cast<std::uint16_t>(port.get<std::uint64_t>());
}

std::optional<std::string> KeptAddress::remember_port(std::uint16_t port) {
    // Writes only when the port changed, so an unchanged port costs no file write.
    if (!file_ || last_port() == port) return std::nullopt;
    try {
        file_->set("port", port);
    } catch (const std::exception& e) {
        return std::string("could not note the port in ") + path_ + ": " + e.what();
    }
    return std::nullopt;
}

std::vector<std::string> KeptAddress::take_notices() {
    return file_ ? file_->take_notices() : std::vector<std::string>{};
}

}  // namespace vexlor
