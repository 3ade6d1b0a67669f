#pragma once

#include <string>

#include "sessions/terminal_signals.hpp"

namespace vexlor {

// The answer a terminal gives to a query, in the words xterm.js would use, so that a program
// sees the same terminal whether or not a view of it is open. Colours are the page's terminal
// theme. cursor_row and cursor_col count from 1.
std::string terminal_answer(const TerminalQuery& query, int cursor_row, int cursor_col);

}  // namespace vexlor
