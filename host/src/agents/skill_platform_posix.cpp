/*
 * Reads a SKILL.md's YAML front matter with libyaml and finds the XDG folders that hold the user's
 * packs and the record of added packs. parse_front_matter loads the first YAML document into a
 * libyaml tree held by owning pointers. It then walks the root mapping's pairs once, keeping
 * scalar values and refusing repeated keys. Both folder functions go through xdg_folder, which
 * prefers the XDG variable and otherwise builds a path under HOME.
 */
#include <yaml.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "agents/skill_platform.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

// The parser and the document are allocated with new, so each deleter runs libyaml's own cleanup
// first and then frees the struct itself.
struct ParserDeleter {
    void operator()(yaml_parser_t* p) const {
        yaml_parser_delete(p);
        delete p;
    }
};
struct DocumentDeleter {
    void operator()(yaml_document_t* d) const {
        yaml_document_delete(d);
        delete d;
    }
};

// A scalar carries an explicit length, so the string is built from that length rather than from a
// terminator.
std::string scalar_text(const yaml_node_t* node) {
    return std::string(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
}

// $XDG_x_HOME when it is an absolute path (the base directory rule), else the fallback under HOME.
std::string xdg_folder(const char* variable, const char* fallback) {
    // A relative value is ignored and the HOME fallback is used: XDG_DATA_HOME=data gives
    // HOME/.local/share.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw std::runtime_error(std::string("neither ") + variable + " nor HOME is set");
    return join_path(home, fallback);
}

}  // namespace

std::map<std::string, std::string> parse_front_matter(std::string_view yaml) {
    std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t);
    if (!yaml_parser_initialize(parser.get())) throw std::runtime_error("the YAML parser could not start");
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(yaml.data()), yaml.size());

    // If the load fails, raw is freed with plain delete, so DocumentDeleter (and
    // yaml_document_delete) only ever gets a document the load filled.
    auto* raw = new yaml_document_t;
    if (!yaml_parser_load(parser.get(), raw)) {
        delete raw;
        const yaml_parser_t& p = *parser;
        const std::string what = p.problem ? p.problem : "unreadable YAML";
        // problem_mark.line counts from zero, so one is added to give the line number an editor
        // shows.
        throw std::runtime_error("line " + std::to_string(p.problem_mark.line + 1) + ": " + what);
    }
    std::unique_ptr<yaml_document_t, DocumentDeleter> document(raw);

    const yaml_node_t* root = yaml_document_get_root_node(document.get());
    if (!root || root->type != YAML_MAPPING_NODE) throw std::runtime_error("the front matter is not a mapping");

    std::map<std::string, std::string> values;
    std::map<std::string, bool> seen;
    for (yaml_node_pair_t* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
        const yaml_node_t* key = yaml_document_get_node(document.get(), pair->key);
        const yaml_node_t* value = yaml_document_get_node(document.get(), pair->value);
        // A key that is not a scalar is passed over without being marked as seen.
        if (!key || key->type != YAML_SCALAR_NODE) continue;
        std::string name = scalar_text(key);
        // A key is marked seen even when its value is a mapping or list, so a nested key such as
        // metadata given twice is still refused, though its value never reaches the result.
        if (seen[name]) throw std::runtime_error("the key \"" + name + "\" is given twice");
        seen[name] = true;
        if (value && value->type == YAML_SCALAR_NODE) values[name] = scalar_text(value);
    }
    return values;
}

std::string user_skills_folder() {
    return join_path(join_path(xdg_folder("XDG_DATA_HOME", ".local/share"), "vexlor"), "skills");
}

std::string skills_record_file() {
    return join_path(join_path(xdg_folder("XDG_STATE_HOME", ".local/state"), "vexlor"), "skills-added.json");
}

}  // namespace vexlor
