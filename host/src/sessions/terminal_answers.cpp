#include "sessions/terminal_answers.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace vexlor {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The page's terminal theme (ui/features/terminal/theme.ts, whose test holds the two equal).
constexpr Rgb theme_foreground{0xeb, 0xe5, 0xdc};
constexpr Rgb theme_background{0x12, 0x11, 0x10};
constexpr Rgb theme_cursor{0xd9, 0x77, 0x57};
constexpr std::array<Rgb, 16> theme_palette{{
    {0x1b, 0x19, 0x17},
    {0xd4, 0x6a, 0x5c},
    {0x8d, 0xb8, 0x6f},
    {0xd9, 0xa7, 0x4a},
    {0x8a, 0xa3, 0xc4},
    {0xc4, 0x9b, 0xd6},
    {0x7f, 0xb8, 0xb0},
    {0xc2, 0xb9, 0xae},
    {0x6c, 0x63, 0x5a},
    {0xe0, 0x8a, 0x7e},
    {0xa7, 0xcf, 0x8b},
    {0xe8, 0xc0, 0x71},
    {0xa7, 0xbf, 0xdc},
    {0xd8, 0xb6, 0xe6},
    {0x9f, 0xd0, 0xc9},
    {0xeb, 0xe5, 0xdc},
}};

// xterm's 256-colour table above the sixteen: a 6x6x6 cube, then 24 greys.
Rgb palette_color(int index) {
    if (index < 16) return theme_palette[static_cast<std::size_t>(index)];
    // Indices 16 to 231 form the cube, where i / 36, i / 6 % 6 and i % 6 pick the red, green and
    // blue steps. For example 196 gives i = 180 and steps 5, 0, 0, so ff, 00, 00.
    if (index < 232) {
        static constexpr std::array<std::uint8_t, 6> steps{0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
        const int i = index - 16;
        return {steps[static_cast<std::size_t>(i / 36)], steps[static_cast<std::size_t>(i / 6 % 6)],
                steps[static_cast<std::size_t>(i % 6)]};
    }
    // Greys start at 8 and rise by 10 for each index, so 232 gives 8 and 255 gives 238.
    const auto grey = static_cast<std::uint8_t>(8 + (index - 232) * 10);
    return {grey, grey, grey};
}

std::string color_spec(Rgb c) {
    char text[32];
    // Each 8-bit channel is written twice to fill the 16-bit form, so a channel of 0x12 becomes
    // "1212".
    std::snprintf(text, sizeof text, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    return text;
}

// Synchronized output: the one mode programs ask about before they use it.
constexpr int synchronized_output = 2026;

}  // namespace

std::string terminal_answer(const TerminalQuery& query, int cursor_row, int cursor_col) {
    using Kind = TerminalQuery::Kind;
    const std::string end = query.bel ? "\x07" : "\x1b\\";
    switch (query.kind) {
    case Kind::primary_attributes: return "\x1b[?1;2c";
    case Kind::secondary_attributes: return "\x1b[>0;276;0c";
    case Kind::status: return "\x1b[0n";
    case Kind::cursor: return "\x1b[" + std::to_string(cursor_row) + ";" + std::to_string(cursor_col) + "R";
    case Kind::private_cursor: return "\x1b[?" + std::to_string(cursor_row) + ";" + std::to_string(cursor_col) + "R";
    // 2: known and reset; 0: not known. The host does not follow every mode a view would.
    case Kind::mode: return "\x1b[" + std::to_string(query.value) + ";0$y";
    // Synchronized output is reported as known and reset, and every other private mode as not
    // known.
    case Kind::private_mode:
        return "\x1b[?" + std::to_string(query.value) + (query.value == synchronized_output ? ";2$y" : ";0$y");
    // Every DECRQSS gets this same reply, whatever setting it names.
    case Kind::setting: return "\x1bP0$r\x1b\\";
    case Kind::color: {
        // 10 is the foreground and 11 the background. Anything else, which the scanner only lets
        // through as 12, is the cursor colour.
        const Rgb c = query.value == 10 ? theme_foreground : query.value == 11 ? theme_background : theme_cursor;
        return "\x1b]" + std::to_string(query.value) + ";" + color_spec(c) + end;
    }
    // The scanner passes only indices 0 to 255 here, all of which palette_color covers.
    case Kind::palette:
        return "\x1b]4;" + std::to_string(query.value) + ";" + color_spec(palette_color(query.value)) + end;
    }
    // Reached only for a kind the switch does not name, and it gives an empty answer.
    return {};
}

}  // namespace vexlor
