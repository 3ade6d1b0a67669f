#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vexlor::test {

// Sets PATH for the life of the object; stand-in tools go in a TempDir put on it.
class PathOverride {
public:
    explicit PathOverride(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace vexlor::test
