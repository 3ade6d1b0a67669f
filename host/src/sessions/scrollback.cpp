#include "sessions/scrollback.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bridge/command_table.hpp"

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// Output waits this long to be written with whatever else comes meanwhile.
constexpr auto batch_wait = std::chrono::milliseconds(250);

std::string read_tail(const std::string& path, std::size_t most) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    const std::size_t from = size > most ? size - most : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(size - from, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A cut inside a line may split a character or an escape sequence: start at the next line.
    if (from > 0) {
        const auto line = text.find('\n');
        text.erase(0, line == std::string::npos ? text.size() : line + 1);
    }
    return text;
}

void append_to(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::error_code error;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, error);
    if (fs::file_size(path, error) <= 2 * Scrollback::keep_bytes || error) return;
    // Past twice the mark: keep the last part, replaced whole so a crash leaves one or the other.
    const std::string kept = read_tail(path, Scrollback::keep_bytes);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
        if (!out) return;
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    fs::rename(temporary, path, error);
}

}  // namespace

Scrollback::Scrollback(std::string folder) : folder_(std::move(folder)), writer_([this] { run(); }) {}

Scrollback::~Scrollback() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

bool Scrollback::usable_key(std::string_view key) {
    if (key.empty() || key.size() > 128 || key.front() == '.') return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string Scrollback::path_of(const std::string& key) const { return folder_ + "/" + key + ".log"; }

void Scrollback::append(const std::string& key, std::string_view text) {
    if (text.empty() || !usable_key(key)) return;
    {
        std::lock_guard lock(mutex_);
        std::string& slot = pending_[key];
        slot.append(text);
        // A flood faster than the disk: what would be cut from the file anyway need not wait.
        if (slot.size() > 2 * keep_bytes) slot.erase(0, slot.size() - keep_bytes);
    }
    wake_.notify_one();
}

void Scrollback::write_pending(std::unique_lock<std::mutex>& lock) {
    // The files first, then the batch: two writers (the thread and a read) then cannot put a later
    // batch on disk before an earlier one. Always in that order, files_ before mutex_.
    lock.unlock();
    std::lock_guard files(files_);
    lock.lock();
    std::map<std::string, std::string> batch;
    batch.swap(pending_);
    lock.unlock();
    if (!batch.empty()) {
        std::error_code error;
        fs::create_directories(folder_, error);
        for (auto& [key, text] : batch) append_to(path_of(key), text);
    }
    lock.lock();
}

void Scrollback::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (!stopping_) wake_.wait_for(lock, batch_wait, [this] { return stopping_; });
        write_pending(lock);
        if (stopping_ && pending_.empty()) return;
    }
}

std::string Scrollback::read(const std::string& key) {
    if (!usable_key(key)) return {};
    {
        std::unique_lock lock(mutex_);
        write_pending(lock);
    }
    std::lock_guard files(files_);
    return read_tail(path_of(key), keep_bytes);
}

void Scrollback::forget(const std::string& key) {
    if (!usable_key(key)) return;
    std::lock_guard files(files_);
    {
        std::lock_guard lock(mutex_);
        pending_.erase(key);
    }
    std::error_code error;
    fs::remove(path_of(key), error);
}

void register_scrollback_commands(CommandTable& table, Scrollback& scrollback) {
    table.add_async("scrollback_read", [&scrollback](const Args& a) { return Json(scrollback.read(a.text("key"))); });
    table.add_async("scrollback_forget", [&scrollback](const Args& a) {
        scrollback.forget(a.text("key"));
        return Json(nullptr);
    });
}

}  // namespace vexlor
