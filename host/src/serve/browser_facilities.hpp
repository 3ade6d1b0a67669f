#pragma once

namespace vexlor {

class CommandTable;

// In serve mode there is no native window or dialog: their operations answer a plain refusal so
// the page can hide what cannot work, instead of failing as unknown names.
void register_browser_facilities(CommandTable& table);

}  // namespace vexlor
