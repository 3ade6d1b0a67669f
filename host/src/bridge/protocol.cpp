/*
 * Turns a request object from either shell into one dispatch on the command table, and the
 * command's outcome into the answer object the page expects. It also builds event frames and serve
 * mode's binary output frames. handle checks, in order, that the request is an object, then its
 * numeric id or run key, then its cmd, and answers any earlier failure itself.
 */
#include "bridge/protocol.hpp"

#include "bridge/command_table.hpp"
#include "bridge/run_key.hpp"

namespace vexlor {

namespace {

// Numbered answers always carry an id, null when the request's own could not be read.
Json answer(bool numbered, const Json& id, const Outcome& outcome) {
    Json frame = Json::object();
    // Keyed answers carry no id at all, not even a null one.
    if (numbered) frame["id"] = id;
    if (outcome.ok)
        frame["ok"] = outcome.value;
    else
        frame["err"] = outcome.error;
    return frame;
}

}  // namespace

Protocol Protocol::numbered(CommandTable& commands) { return Protocol(commands, true, {}); }

Protocol Protocol::keyed(CommandTable& commands, std::string key) { return Protocol(commands, false, std::move(key)); }

void Protocol::handle_text(std::string_view text, Reply reply) const {
    Json request;
    try {
        request = Json::parse(text);
    } catch (const Json::exception& e) {
        reply(malformed_answer(e.what()));
        return;
    }
    handle(request, std::move(reply));
}

void Protocol::handle(const Json& request, Reply reply) const {
    Json id;
    // Captures id by reference. A failure after the id is read, such as a missing cmd in request
    // 7, answers {"id": 7, "err": ...}, while earlier failures carry null.
    auto fail = [&](std::string text) { reply(answer(numbered_, id, Outcome::failure(std::move(text)))); };
    if (!request.is_object()) {
        fail(numbered_ ? "malformed request: expected a JSON object"
                       : "malformed request: expected an object with key, cmd and args");
        return;
    }
    if (numbered_) {
        auto found = request.find("id");
        if (found == request.end() || !found->is_number()) {
            fail("malformed request: `id` must be a number");
            return;
        }
        id = *found;
    } else {
        auto key = request.find("key");
        // Checked before anything else about the request is looked at.
        if (key == request.end() || !key->is_string() || !run_key_matches(key_, key->get<std::string>())) {
            fail("request refused: wrong key");
            return;
        }
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        fail("malformed request: `cmd` must be a text");
        return;
    }
    auto args = request.find("args");
    // A request without args dispatches with JSON null.
    const Json no_args = nullptr;
    commands_->dispatch(cmd->get<std::string>(), args == request.end() ? no_args : *args,
                        [reply = std::move(reply), numbered = numbered_, id = std::move(id)](Outcome outcome) {
                            reply(answer(numbered, id, outcome));
                        });
}

std::string event_frame(const std::string& name, Json payload) {
    Json frame = Json::object();
    frame["event"] = name;
    frame["payload"] = std::move(payload);
    return dump_for_page(frame);
}

std::optional<std::string> output_frame(std::string_view id, std::string_view data) {
    // The id's length must fit in byte 1. For example, id "a1" with output "ok" gives the bytes 1,
    // 2, 'a', '1', 'o', 'k'.
    if (id.size() > 255) return std::nullopt;
    std::string frame;
    frame.reserve(2 + id.size() + data.size());
    frame += static_cast<char>(output_frame_kind);
    frame += static_cast<char>(id.size());
    frame += id;
    frame += data;
    return frame;
}

Json malformed_answer(const std::string& reason) {
    // Answered as numbered with a null id, since no request number could be read.
    return answer(true, nullptr, Outcome::failure("malformed request: " + reason));
}

}  // namespace vexlor
