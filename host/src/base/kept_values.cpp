/*
 * Member reads and member updates built on the whole-key get() and update(), and set() as an
 * update that replaces the value; stores may override the member forms.
 */
#include "base/kept_values.hpp"

namespace vexlor {

Json KeptValues::get(const std::string& key, const std::string& member) const {
    const Json whole = get(key);
    if (!whole.is_object()) return nullptr;
    auto it = whole.find(member);
    return it == whole.end() ? Json(nullptr) : *it;
}

void KeptValues::set(const std::string& key, Json value) {
    update(key, [&value](Json& current) { current = std::move(value); });
}

void KeptValues::update(const std::string& key, const std::string& member, const std::function<void(Json&)>& change) {
    update(key, [&](Json& whole) {
        if (!whole.is_object()) whole = Json::object();
        Json value = whole.contains(member) ? std::move(whole[member]) : Json(nullptr);
        change(value);
        if (value.is_null())
            whole.erase(member);
        else
            whole[member] = std::move(value);
        // Example: with {"a":1} and member "a" changed to null, "a" is erased, the object is left
        // empty, and null makes update() drop the key.
        if (whole.empty()) whole = nullptr;
    });
}

}  // namespace vexlor
