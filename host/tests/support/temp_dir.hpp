#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlor::test {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlor-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("could not make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    const std::string& str() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // An executable shell script, as a stand-in agent tool.
    std::string script(const std::string& name, const std::string& body) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }

private:
    std::string path_;
};

// Points the host's settings and state folders into `folder` while it lives, so a test's host
// never writes into the user's own files.
class StateHomeOverride {
public:
    explicit StateHomeOverride(const std::string& folder) {
        for (const char* name : names) {
            const char* old = std::getenv(name);
            old_.emplace_back(old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    }
    ~StateHomeOverride() {
        for (std::size_t i = 0; i < 2; ++i) {
            if (old_[i])
                ::setenv(names[i], old_[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }
    StateHomeOverride(const StateHomeOverride&) = delete;
    StateHomeOverride& operator=(const StateHomeOverride&) = delete;

private:
    static constexpr const char* names[2] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME"};
    std::vector<std::optional<std::string>> old_;
};

// Writes a file whole, making its folders first.
inline void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vexlor::test
