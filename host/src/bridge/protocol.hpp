#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "bridge/contract.hpp"

namespace vexlor {

class CommandTable;

// The page's requests and the host's events, whichever shell carries them. Both shells hand
// each request to one Protocol and send what it answers; neither parses or dispatches itself.
//
//   serve mode: {"id": 7, "cmd": "...", "args": {...}} -> {"id": 7, "ok": ...} or {"id": 7, "err": "..."}
//               (the run key was checked at the WebSocket handshake)
//   window:     {"key": "...", "cmd": "...", "args": {...}} -> {"ok": ...} or {"err": "..."}
//               (the reply object pairs the answer with its request; the key is checked on every call)
//   events:     {"event": "pty-status", "payload": {...}}
//   output:     serve mode carries sessions' output in binary frames (see output_frame)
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

// Session output in serve mode, the one binary frame the host sends: escaping it as JSON and
// parsing it again on the page cost more than the terminal's own work. Byte 0 is the kind (1),
// byte 1 the id's length in bytes, then the id and the output, both UTF-8. The page delivers it
// as the "pty-data" event {id, data}. An id too long for one byte gets no frame (nullopt).
inline constexpr unsigned char output_frame_kind = contract::output_frame_kind;
std::optional<std::string> output_frame(std::string_view id, std::string_view data);

// A malformed request's answer when even its number is unknown (serve mode's binary frames).
Json malformed_answer(const std::string& reason);

}  // namespace vexlor
