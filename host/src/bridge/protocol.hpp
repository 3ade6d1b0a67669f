#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// The page's requests and the host's events, whichever shell carries them. Both shells hand
// each request to one Protocol and send what it answers; neither parses or dispatches itself.
//
//   serve mode: {"id": 7, "cmd": "...", "args": {...}} -> {"id": 7, "ok": ...} or {"id": 7, "err": "..."}
//               (the run key was checked at the WebSocket handshake)
//   window:     {"key": "...", "cmd": "...", "args": {...}} -> {"ok": ...} or {"err": "..."}
//               (the reply object pairs the answer with its request; the key is checked on every call)
//   events:     {"event": "pty-data", "payload": {...}}
class Protocol {
public:
    // Gets the answer object, exactly once, on the main thread.
    using Reply = std::function<void(const Json& answer)>;

    // Numbered requests, as serve mode's WebSocket carries them.
    static Protocol numbered(CommandTable& commands);
    // Requests that carry the run key, as the window's message handler receives them.
    static Protocol keyed(CommandTable& commands, std::string key);

    // The run key a keyed protocol checks; empty for a numbered one.
    const std::string& key() const { return key_; }

    // Call on the main thread.
    void handle(const Json& request, Reply reply) const;
    // The request as JSON text; text that does not parse is answered as malformed.
    void handle_text(std::string_view text, Reply reply) const;

private:
    Protocol(CommandTable& commands, bool numbered, std::string key)
        : commands_(&commands), numbered_(numbered), key_(std::move(key)) {}

    CommandTable* commands_;
    bool numbered_;
    std::string key_;
};

// One event as the page receives it; invalid UTF-8 in the payload is replaced, not thrown on.
std::string event_frame(const std::string& name, Json payload);

// A malformed request's answer when even its number is unknown (serve mode's binary frames).
Json malformed_answer(const std::string& reason);

}  // namespace vexlor
