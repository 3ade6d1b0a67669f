/*
 * Helpers for the web view and its page bridge. is_app_uri tells whether an address belongs to the
 * app's own origin, and external_link_refusal decides which links may be handed to the system.
 * bridge_bootstrap_script builds the script that installs window.__vexlor and routes alert and
 * confirm through host commands. EventBatch gathers event frames from any thread under its mutex
 * into one delivery script. Its add returns true only for the first event of a batch, and
 * take_script empties the batch.
 */
#include "window/desktop_bridge.hpp"

#include <array>

#include "bridge/command_table.hpp"
#include "bridge/protocol.hpp"
#include "platform/glib_glue.hpp"

namespace vexlor {

bool is_app_uri(std::string_view uri) {
    // GLib needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(uri);
    const GOwned<GUri, g_uri_unref> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    return scheme && host && g_ascii_strcasecmp(scheme, app_scheme) == 0 && g_ascii_strcasecmp(host, "app") == 0 &&
           g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

std::optional<std::string> external_link_refusal(std::string_view url) {
    static constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto", "tel"};
    const std::string text(url);
    // Interned and lower-cased by GLib: not ours to free.
    const char* scheme = g_uri_peek_scheme(text.c_str());
    // An address without a scheme, such as a relative path, is refused.
    if (!scheme) return "not a link: " + text;
    for (auto a : allowed)
        if (scheme == a) return std::nullopt;
    return "only http, https, mailto and tel links can be opened, not " + std::string(scheme) + ":";
}

std::string bridge_bootstrap_script(std::string_view key) {
    // The key is written as a JSON string literal, so its quotes and backslashes cannot break out
    // of the script.
    std::string script = "(() => {\nconst key = " + dump_for_page(Json(std::string(key))) + ";\n";
    // Calls reject with the host's err value and resolve to ok or null. receive drops batches
    // until the page sets bridge.deliver, and an error in one handler does not stop the rest.
    // __vexlor is defined non-writable and non-configurable so the page cannot replace it.
    script += R"JS(
const handler = window.webkit.messageHandlers.vexlor;
const call = async (cmd, args) => {
  const reply = await handler.postMessage({ key, cmd, args });
  if (reply && typeof reply === "object" && "err" in reply) throw reply.err;
  return reply ? reply.ok : null;
};
const bridge = {
  key,
  deliver: null,
  receive(batch) {
    const deliver = bridge.deliver;
    if (typeof deliver !== "function") return;
    for (const { event, payload } of batch) {
      try { deliver(event, payload); } catch (error) { console.error(error); }
    }
  },
};
Object.defineProperty(window, "__vexlor", { value: bridge, enumerable: false, configurable: false, writable: false });
const text = (message) => (message === undefined ? "" : String(message));
window.alert = (message) => {
  call("dialog.message", { title: "Vexlor", message: text(message) }).catch(() => undefined);
};
window.confirm = (message) =>
  call("dialog.confirm", { title: "Vexlor", message: text(message) }).then((ok) => ok === true, () => false);
})();
)JS";
    return script;
}

bool EventBatch::add(const std::string& name, Json payload) {
    // Serialised here, on the emitting thread, so the main thread only concatenates.
    const std::string item = event_frame(name, std::move(payload));
    std::lock_guard lock(mutex_);
    // Only the first event of a batch writes the call's opening; each later one is preceded by a
    // comma.
    const bool first = items_.empty();
    // The batch is kept as the script itself, so taking it copies no session output again.
    items_ += first ? "window.__vexlor && window.__vexlor.receive([" : ",";
    items_ += item;
    return first;
}

std::string EventBatch::take_script() {
    std::string script;
    {
        std::lock_guard lock(mutex_);
        // Swapping leaves items_ empty, so the next add reports a fresh batch and the caller
        // schedules another flush.
        script.swap(items_);
    }
    // Adds "a" and "b" give "window.__vexlor && window.__vexlor.receive([a,b]);". An empty batch
    // stays empty, with no closing added.
    if (!script.empty()) script += "]);";
    return script;
}

}  // namespace vexlor
