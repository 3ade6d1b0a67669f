#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vexlor::test {

// Sets (or, with no value, removes) one environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~EnvOverride() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sets PATH for the life of the object; stand-in tools go in a TempDir put on it.
class PathOverride : public EnvOverride {
public:
    explicit PathOverride(const std::string& value) : EnvOverride("PATH", value) {}
};

}  // namespace vexlor::test
