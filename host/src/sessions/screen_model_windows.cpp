#include "sessions/screen_model.hpp"

namespace vexlor {

// The Windows build has no libvterm yet: its sessions have no screen to read a summary from, so
// their summaries come from hooks, notifications and titles only.
void ScreenModel::Free::operator()(VTerm*) const {}

ScreenModel::ScreenModel(std::uint16_t, std::uint16_t) {}

ScreenModel::~ScreenModel() = default;

void ScreenModel::feed(std::string_view) {}

void ScreenModel::resize(std::uint16_t, std::uint16_t) {}

ScreenModel::Reading ScreenModel::read() const { return {}; }

ScreenModel::Place ScreenModel::cursor() const { return {}; }

}  // namespace vexlor
