#include "sessions/screen_model.hpp"

#include <vterm.h>

#include <algorithm>
#include <vector>

namespace vexlor {

namespace {

// Code points that frame a line rather than say anything: at its end only frames and spaces.
// Variation selectors only say how the glyph before them is drawn.
bool frame(char32_t cp) {
    return (cp >= 0x2500 && cp <= 0x259F) || cp == ' ' || cp == '\t' || cp == '|' || cp == 0x00A0 || cp == 0xFE0E ||
           cp == 0xFE0F;
}

// At its start also prompt and bullet marks.
bool decoration(char32_t cp) {
    if (frame(cp)) return true;
    switch (cp) {
    case '>':
    case '$':
    case '%':
    case '#':
    case '*':
    case '-':
    case 0x276F:
    case 0x203A:
    case 0x00BB:
    case 0x25B6:
    case 0x25B8:
    case 0x279C:  // ❯ › » ▶ ▸ ➜
    case 0x23FA:
    case 0x25CF:
    case 0x2022:
    case 0x00B7:
    case 0x2219:  // ⏺ ● • · ∙
    case 0x25C6:
    case 0x2726:
    case 0x2714:
    case 0x2713:  // ◆ ✦ ✔ ✓
    case 0x22B6:  // ⊶
        return true;
    default: return cp >= 0x2800 && cp <= 0x28FF;  // a braille spinner's frame
    }
}

// Decodes one code point at s[i]; a stray byte reads as itself.
char32_t decode(std::string_view s, std::size_t i, std::size_t& size) {
    const auto b = static_cast<unsigned char>(s[i]);
    size = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + size > s.size()) {
        size = 1;
        return b;
    }
    char32_t cp = size == 1 ? b : b & (0xFF >> (size + 1));
    for (std::size_t k = 1; k < size; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// "1. Yes", "2) No": a menu's choice, which says less than the question above it.
bool menu_choice(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && i < 2 && line[i] >= '0' && line[i] <= '9') ++i;
    return i > 0 && i + 1 < line.size() && (line[i] == '.' || line[i] == ')') && line[i + 1] == ' ';
}

// "↑/↓ to navigate · enter to select · esc to cancel": how to work a menu, below it, never what
// it asks. GitHub Copilot CLI puts such a line under its folder-trust menu; Qwen Code's footer
// says "auto-accept edits (shift + tab to cycle)".
// Claude Code's says "shift+tab to cycle" and "? for shortcuts", Codex's sign-in screen "Press Enter
// to continue", OpenCode's "ctrl+p commands", Gemini CLI's "Shift+Tab to accept edits"; Qwen Code
// puts "Waiting for user confirmation..." under its question.
bool key_hints(std::string_view line) {
    for (std::string_view hint : {"to navigate", "esc to cancel", "Esc to cancel", "to cycle)", "? for shortcuts",
                                  "Enter to continue", "enter to continue", "ctrl+p commands", "enter confirm",
                                  "Tab to accept edits", "Waiting for user confirmation"})
        if (line.find(hint) != std::string_view::npos) return true;
    return false;
}

// The first code point of a line past its leading spaces and frames.
char32_t lead(std::string_view raw, std::size_t& at) {
    for (at = 0; at < raw.size();) {
        std::size_t size = 0;
        const char32_t cp = decode(raw, at, size);
        if (cp != ' ' && cp != 0x00A0 && cp != 0x2502 && cp != 0x2503) return cp;
        at += size;
    }
    return 0;
}

// The line where the user types: a prompt mark ("> ", "❯", "›") and what is typed or a hint,
// never a menu's choice under its cursor. What is at and below it is the input box and its footer.
bool input_line(std::string_view raw) {
    std::size_t at = 0;
    const char32_t cp = lead(raw, at);
    if (cp != '>' && cp != 0x276F && cp != 0x203A) return false;
    return !menu_choice(trim_decoration(raw));
}

// OpenCode's input box ends in "╹▀▀▀…" and its left edge is "┃"; a finished turn's note starts
// with "▣" ("▣  Build · model · 8.2s").
bool box_bottom(std::string_view raw) {
    std::size_t at = 0;
    return lead(raw, at) == 0x2579;
}
bool box_edge(std::string_view raw) {
    std::size_t at = 0;
    while (at < raw.size() && raw[at] == ' ') ++at;
    return raw.substr(at).starts_with("\xe2\x94\x83");  // ┃
}
bool turn_note(std::string_view raw) {
    std::size_t at = 0;
    return lead(raw, at) == 0x25A3;
}

std::size_t indent(std::string_view raw) {
    const std::size_t at = raw.find_first_not_of(' ');
    return at == std::string_view::npos ? raw.size() : at;
}

// A line under a menu's choice, indented past it, says what the choice means (Codex's sign-in menu).
bool choice_description(const std::vector<std::string>& raws, int row) {
    if (row == 0) return false;
    const std::string& above = raws[static_cast<std::size_t>(row - 1)];
    return menu_choice(trim_decoration(above)) && indent(raws[static_cast<std::size_t>(row)]) > indent(above);
}

// A question asked without numbered choices: OpenCode's "△ Permission required", Claude Code's
// "Is this a project you created or one you trust?" over "❯ No, exit" and "Yes, I trust this folder".
bool question_heading(std::string_view line) {
    for (std::string_view question : {"Permission required", "one you trust?"})
        if (line.find(question) != std::string_view::npos) return true;
    return false;
}

// A line that is only an address (a region notice's link, a terms page): what it points to, not
// what the program says.
bool bare_address(std::string_view line) {
    return (line.starts_with("https://") || line.starts_with("http://")) && line.find(' ') == std::string_view::npos;
}

// A line that is only a prompt ("$ ", a "> " inside an input box): the program takes typed text.
bool prompt_only(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        std::size_t size = 0;
        const char32_t cp = decode(line, i, size);
        if (!frame(cp)) return true;
        i += size;
    }
    return false;
}

constexpr int question_reach = 8;
// How far above the last line an input line may sit, under it only its box and footer.
constexpr int input_reach = 6;

}  // namespace

std::string trim_decoration(std::string_view line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end) {
        std::size_t size = 0;
        if (!decoration(decode(line, begin, size))) break;
        begin += size;
    }
    // Backwards: find the end of the last code point that is not decoration.
    std::size_t last = begin;
    for (std::size_t i = begin; i < end;) {
        std::size_t size = 0;
        if (!frame(decode(line, i, size))) last = i + size;
        i += size;
    }
    return std::string(line.substr(begin, last - begin));
}

void ScreenModel::Free::operator()(VTerm* vt) const { vterm_free(vt); }

ScreenModel::ScreenModel(std::uint16_t cols, std::uint16_t rows) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_.get(), 1);
    // The session answers the program's queries itself, once, as they are asked: a screen drawn
    // later or again must not answer them a second time.
    vterm_output_set_callback(
        vt_.get(), [](const char*, size_t, void*) {}, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt_.get());
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
}

ScreenModel::~ScreenModel() = default;

void ScreenModel::feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

void ScreenModel::resize(std::uint16_t cols, std::uint16_t rows) { vterm_set_size(vt_.get(), rows, cols); }

ScreenModel::Place ScreenModel::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {pos.row + 1, pos.col + 1};
}

namespace {
ScreenModel::Reading read_from(const std::vector<std::string>& raws, int top, bool prompt_below);
}  // namespace

ScreenModel::Reading ScreenModel::read() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_.get(), &rows, &cols);
    const VTermScreen* screen = vterm_obtain_screen(vt_.get());
    std::vector<char> buffer(static_cast<std::size_t>(cols) * 4 + 4);
    std::vector<std::string> raws(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const VTermRect rect{row, row + 1, 0, cols};
        const std::size_t n = vterm_screen_get_text(screen, buffer.data(), buffer.size(), rect);
        raws[static_cast<std::size_t>(row)].assign(buffer.data(), std::min(n, buffer.size()));
    }
    // A question near the bottom is what the program waits on, whatever is drawn around it.
    for (int row = rows - 1; row >= 0 && row >= rows - question_reach * 2; --row) {
        std::string line = trim_decoration(raws[static_cast<std::size_t>(row)]);
        if (question_heading(line)) return {std::move(line), true};
    }
    // Below the input line is only the input box and its footer, a few lines at the bottom. A
    // prompt mark higher up is a past prompt in the history, and one above a menu's choices is the
    // question's text.
    int last = rows - 1;
    while (last > 0 && trim_decoration(raws[static_cast<std::size_t>(last)]).empty()) --last;
    int input = -1;
    for (int row = last; row >= 0 && row >= last - input_reach; --row) {
        const std::string_view raw = raws[static_cast<std::size_t>(row)];
        if (menu_choice(trim_decoration(raw))) break;
        if (input_line(raw)) {
            input = row;
            break;
        }
    }
    if (input >= 0) {
        Reading above = read_from(raws, input - 1, true);
        if (!above.line.empty()) return above;
    }
    // Nothing above it: the prompt's own line is all there is to read.
    return read_from(raws, rows - 1, false);
}

namespace {

// The reading from row `top` upwards.
ScreenModel::Reading read_from(const std::vector<std::string>& raws, int top, bool prompt_below) {
    std::string first_choice, above_menu;
    bool in_box = false;
    int looked = 0;
    for (int row = top; row >= 0; --row) {
        const std::string_view raw = raws[static_cast<std::size_t>(row)];
        if (first_choice.empty() && box_bottom(raw)) {
            in_box = prompt_below = true;
            continue;
        }
        if (in_box && box_edge(raw)) continue;
        in_box = false;
        if (turn_note(raw)) continue;
        std::string line = trim_decoration(raw);
        // A numbered list above a prompt is text the program printed, not a menu it waits on.
        if (line.empty() && first_choice.empty() && prompt_only(raw)) prompt_below = true;
        if (line.empty() || key_hints(line) || bare_address(line) || choice_description(raws, row)) continue;
        if (first_choice.empty()) {
            if (!menu_choice(line)) return {std::move(line), false};
            first_choice = std::move(line);
            continue;
        }
        if (menu_choice(line)) continue;
        // Below a menu: the question it answers, a few lines up past its explanation, else the
        // nearest line above it.
        if (line.back() == '?') return {std::move(line), !prompt_below};
        if (above_menu.empty()) above_menu = line;
        if (++looked == question_reach) break;
    }
    const bool menu = !first_choice.empty() && !prompt_below;
    return {above_menu.empty() ? std::move(first_choice) : std::move(above_menu), menu};
}

}  // namespace

}  // namespace vexlor
