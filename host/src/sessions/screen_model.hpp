#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct VTerm;

namespace vexlor {

// A session's screen as a terminal would draw it, so that its text can be read back line by line:
// programs place words with cursor moves, which no stripping of escape codes can undo.
class ScreenModel {
public:
    ScreenModel(std::uint16_t cols, std::uint16_t rows);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    struct Reading {
        // The lowest line with readable text, box drawing and prompt marks trimmed, or for a menu
        // at the bottom the question above it; empty if none.
        std::string line;
        // The lowest readable line is a numbered choice: the program waits for one to be picked.
        bool menu = false;
    };

    void feed(std::string_view bytes);
    void resize(std::uint16_t cols, std::uint16_t rows);
    Reading read() const;
    // Where the cursor is, counted from 1.
    struct Place {
        int row = 1, col = 1;
    };
    Place cursor() const;
    std::string last_line() const { return read().line; }

private:
    struct Free {
        void operator()(VTerm* vt) const;
    };
    std::unique_ptr<VTerm, Free> vt_;
};

// A screen line without its frame: box drawing, prompt marks and the spaces around them.
std::string trim_decoration(std::string_view line);

}  // namespace vexlor
