/*
 * Windows rules for finding a program and building the command line that starts it, with no system
 * calls: the disk is reached only through FileProbe and the environment through SearchEnv. locate
 * tries name+".cmd", name+".exe" and the bare name in turn through search, which looks under the
 * current folder when the name holds a separator and in each PATH folder otherwise, and through
 * first_candidate, which tries the name as given and with each PATHEXT extension. launch_form
 * wraps .cmd and .bat files as cmd.exe /d /s /c, the exact shape command_line recognises to quote
 * for both cmd and the C runtime; other forms get quote_argument's rules.
 */
#include "platform/windows_rules.hpp"

namespace vexlor::windows {

namespace {

constexpr std::string_view default_pathext = ".COM;.EXE;.BAT;.CMD";

// Only ASCII letters are folded, independent of locale; bytes of multi-byte UTF-8 pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    // E.g. text "tool.EXE", suffix ".exe": what remains is ".EXE", which matches.
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (ascii_lower(text[i]) != ascii_lower(suffix[i])) return false;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string_view file_name_of(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The extension without its dot, or empty.
std::string_view extension_of(std::string_view path) {
    const std::string_view name = file_name_of(path);
    const auto dot = name.rfind('.');
    // A leading dot is no extension: ".profile" gives empty, "a.b.cmd" gives "cmd".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto cut = list.find(';');
        std::string_view item = list.substr(0, cut);
        // Entries may be quoted when they hold a ';' or spaces.
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) out.emplace_back(item);
        if (cut == std::string_view::npos) break;
        list.remove_prefix(cut + 1);
    }
    return out;
}

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // A backslash is added only when missing: "C:\bin" + "git" gives "C:\bin\git"; an empty folder
    // gives the bare name.
    if (!out.empty() && !is_separator(out.back())) out += '\\';
    out += name;
    return out;
}

bool is_absolute(std::string_view path) {
    // Any ':' as second character counts, so drive-relative forms are taken as given rather than
    // joined to cwd.
    return (!path.empty() && is_separator(path.front())) || (path.size() >= 2 && path[1] == ':');
}

std::optional<std::string> first_candidate(const std::string& base, std::string_view name,
                                           const std::vector<std::string>& exts, const FileProbe& probe) {
    auto accept = [&](const std::string& candidate) {
        if (!probe.is_file(candidate)) return false;
        // An extensionless candidate must be an executable binary, so a plain text file named
        // "tool" is skipped.
        return !extension_of(candidate).empty() || probe.is_executable_binary(candidate);
    };
    // A name already ending in a PATHEXT extension is tried only as given: "run.cmd" never becomes
    // "run.cmd.EXE".
    for (const auto& ext : exts)
        if (ends_with_ignoring_case(name, ext)) {
            if (accept(base)) return base;
            return std::nullopt;
        }
    // Another extension, e.g. "tool.py", is tried as given before "tool.py.COM" and the rest.
    if (!extension_of(name).empty() && accept(base)) return base;
    for (const auto& ext : exts)
        if (accept(base + ext)) return base + ext;
    return std::nullopt;
}

std::optional<std::string> search(std::string_view name, const SearchEnv& env, const std::vector<std::string>& exts,
                                  const FileProbe& probe) {
    // A name with any separator is resolved against cwd or taken as absolute, and PATH is not
    // searched.
    if (name.find_first_of("\\/") != std::string_view::npos) {
        const std::string base = is_absolute(name) ? std::string(name) : join(env.cwd, name);
        return first_candidate(base, name, exts, probe);
    }
    for (const auto& dir : split_list(env.path))
        if (auto found = first_candidate(join(dir, name), name, exts, probe)) return found;
    return std::nullopt;
}

bool cmd_needs_refusal(std::string_view arg) {
    // The explicit length 4 puts the NUL into the set; a view built from the literal alone would
    // stop before it.
    return arg.find_first_of(std::string_view("%\r\n\0", 4)) != std::string_view::npos;
}

// Quoted for cmd.exe and then the C runtime: inside quotes cmd leaves & | < > ^ ( ) alone, and a
// doubled quote keeps cmd inside the quoted run while the runtime reads it as one '"'.
std::string quote_for_cmd(std::string_view arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are doubled: a\"b becomes "a\\""b", which the runtime
            // reads back as a\"b.
            if (c == '"') out.append(backslashes, '\\');
            backslashes = 0;
        }
        out += c;
        if (c == '"') out += '"';
    }
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

}  // namespace

std::optional<std::string> locate(std::string_view name, const SearchEnv& env, const FileProbe& probe) {
    if (name.empty()) return std::nullopt;
    const std::vector<std::string> exts = split_list(env.pathext.empty() ? default_pathext : env.pathext);
    for (const char* suffix : {".cmd", ".exe", ""})
        if (auto found = search(std::string(name) + suffix, env, exts, probe)) return found;
    return std::nullopt;
}

LaunchForm launch_form(const std::string& path, std::vector<std::string> args) {
    std::string ext(extension_of(path));
    for (char& c : ext) c = ascii_lower(c);
    // The extension is compared lowercased, so "RUN.BAT" is wrapped too; any other path keeps its
    // arguments as they are.
    if (ext != "cmd" && ext != "bat") return {path, std::move(args)};
    // /d skips cmd's AutoRun commands, /s makes it strip the outer quotes below, /c runs the rest
    // and exits.
    std::vector<std::string> full = {"/d", "/s", "/c", path};
    full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return {"cmd.exe", std::move(full)};
}

std::string quote_argument(std::string_view arg) {
    // Empty arguments are always quoted as "" so they are not lost between separators.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            // Backslashes are held back until it is known whether a quote follows them.
            continue;
        }
        if (c == '"') {
            // E.g. a\"b becomes "a\\\"b": the one backslash doubled, plus one escaping the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::optional<std::string> command_line(const LaunchForm& form) {
    const auto& a = form.args;
    // Only the exact shape launch_form builds goes through cmd; a[3] is the script path.
    const bool through_cmd = form.program == "cmd.exe" && a.size() >= 4 && a[0] == "/d" && a[1] == "/s" && a[2] == "/c";
    if (!through_cmd) {
        std::string line = quote_argument(form.program);
        for (const auto& arg : a) line += ' ' + quote_argument(arg);
        return line;
    }
    // With /s cmd drops the outer pair of quotes and runs the rest as written.
    std::string line = "cmd.exe /d /s /c \"";
    for (std::size_t i = 3; i < a.size(); ++i) {
        // Any unsafe argument, the script path included, refuses the whole line.
        if (cmd_needs_refusal(a[i])) return std::nullopt;
        if (i > 3) line += ' ';
        line += quote_for_cmd(a[i]);
    }
    // E.g. C:\x.cmd with "a b" gives cmd.exe /d /s /c ""C:\x.cmd" "a b"".
    line += '"';
    return line;
}

}  // namespace vexlor::windows
