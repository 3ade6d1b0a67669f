#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vexlor {

// A new copy of a program written beside the old one and moved over it in one step, so the old
// file is whole until the new one is complete on disk. Gone again unless committed.
class StagedExecutable {
public:
    // Throws CommandError; when the folder cannot be written, the text says to update through the
    // package manager instead.
    explicit StagedExecutable(std::string target);
    ~StagedExecutable();
    StagedExecutable(const StagedExecutable&) = delete;
    StagedExecutable& operator=(const StagedExecutable&) = delete;

    void append(std::string_view bytes);
    // Reads back what was written, from the start, in pieces.
    template <typename Visit>
    void read_back(Visit&& visit) const;

    // Gives the new file the old one's permissions, flushes it, and renames it over the old one.
    void commit();

    const std::string& path() const { return temp_path_; }

private:
    std::size_t read_at(char* buffer, std::size_t size, std::uint64_t offset) const;

    std::string target_;
    std::string temp_path_;
    UniqueFd fd_;
    bool committed_ = false;
};

template <typename Visit>
void StagedExecutable::read_back(Visit&& visit) const {
    char buffer[64 * 1024];
    std::uint64_t offset = 0;
    while (std::size_t n = read_at(buffer, sizeof buffer, offset)) {
        visit(std::string_view(buffer, n));
        offset += n;
    }
}

}  // namespace vexlor
