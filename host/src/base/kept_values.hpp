#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vexlor {

// Values the host keeps between runs under top-level keys: the settings file the user may edit,
// or the state database. Safe to use from any thread, and from two hosts of one user at once:
// each change is one step no other host's change can come between, and reads see the other's.
class KeptValues {
public:
    virtual ~KeptValues() = default;

    // The value under a top-level key, or null.
    virtual Json get(const std::string& key) const = 0;
    // One member of the object under a key, or null; stores that keep members apart read only it.
    virtual Json get(const std::string& key, const std::string& member) const;
    // The whole object.
    virtual Json all() const = 0;
    // Sets a top-level key (null removes it) and saves it. Throws std::runtime_error when it cannot
    // be saved; the value kept stays as it was then.
    void set(const std::string& key, Json value);
    // Changes the value under a key (null when there is none; left null, the key goes) as one
    // step; throws as set() does.
    virtual void update(const std::string& key, const std::function<void(Json&)>& change) = 0;
    // The same for one member of the object under a key; left null, the member goes, and the key
    // with its last member.
    virtual void update(const std::string& key, const std::string& member, const std::function<void(Json&)>& change);

    // Where the values are kept, for messages.
    virtual const std::string& path() const = 0;
    // Texts for the user about files set aside, each given once.
    virtual std::vector<std::string> take_notices() = 0;
};

}  // namespace vexlor
