#include <glib.h>

#include <memory>

#include "lib/text.hpp"

namespace vexlor {

namespace {

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFree>;

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The common case costs one pass and no copy beyond the answer itself. A zero byte fails
    // validation too and is replaced, so the C string GLib returns holds everything.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
    GString_ fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return std::string(fixed.get());
}

std::string lower_case_key(std::string_view utf8) {
    GString_ lower(g_utf8_strdown(utf8.data(), static_cast<gssize>(utf8.size())));
    return std::string(lower.get());
}

}  // namespace vexlor
