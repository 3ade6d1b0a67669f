#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vexlor {

// Owners for what GLib and the libraries built on it (GIO, GTK, WebKit) hand out, so that no
// function frees anything by hand. Locals whose type has a GLib cleanup may use g_autoptr
// instead; members and types without one use these.

// Releases with Free, the C library's own function for the type (g_free, g_uri_unref, ...).
template <auto Free>
struct GReleaseWith {
    template <typename T>
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, GReleaseWith<Free>>;

using GCharPtr = GOwned<gchar, g_free>;
using GErrorPtr = GOwned<GError, g_error_free>;

// One reference to a GObject.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// A reference of our own to an object someone else holds.
template <typename T>
GRef<T> add_ref(T* object) {
    return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

// One source attached to the default main context (a timeout, a signal watch), removed with its
// owner. A source that ends itself by returning G_SOURCE_REMOVE is let go with forget() first.
class GSourceId {
public:
    GSourceId() = default;
    explicit GSourceId(guint id) : id_(id) {}
    ~GSourceId() { reset(); }
    GSourceId(const GSourceId&) = delete;
    GSourceId& operator=(const GSourceId&) = delete;

    explicit operator bool() const { return id_ != 0; }
    void reset(guint id = 0) {
        if (id_ != 0) g_source_remove(id_);
        id_ = id;
    }
    void forget() { id_ = 0; }

private:
    guint id_ = 0;
};

}  // namespace vexlor
