#include "sessions/screen_model.hpp"

#include <vterm.h>

#include <algorithm>
#include <vector>

namespace vexlor {

namespace {

// Code points that frame a line rather than say anything: at its end only frames and spaces.
bool frame(char32_t cp) {
    return (cp >= 0x2500 && cp <= 0x259F) || cp == ' ' || cp == '\t' || cp == '|' || cp == 0x00A0;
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
        return true;
    default: return false;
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
bool key_hints(std::string_view line) {
    for (std::string_view hint : {"to navigate", "esc to cancel", "Esc to cancel", "shift + tab to cycle"})
        if (line.find(hint) != std::string_view::npos) return true;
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

ScreenModel::Reading ScreenModel::read() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_.get(), &rows, &cols);
    const VTermScreen* screen = vterm_obtain_screen(vt_.get());
    std::vector<char> buffer(static_cast<std::size_t>(cols) * 4 + 4);
    std::string first_choice, above_menu;
    // A numbered list above a prompt is text the program printed, not a menu it waits on.
    bool prompt_below = false;
    int looked = 0;
    for (int row = rows - 1; row >= 0; --row) {
        const VTermRect rect{row, row + 1, 0, cols};
        const std::size_t n = vterm_screen_get_text(screen, buffer.data(), buffer.size(), rect);
        const std::string_view raw(buffer.data(), std::min(n, buffer.size()));
        std::string line = trim_decoration(raw);
        if (line.empty() && first_choice.empty() && prompt_only(raw)) prompt_below = true;
        if (line.empty() || key_hints(line) || bare_address(line)) continue;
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

}  // namespace vexlor
