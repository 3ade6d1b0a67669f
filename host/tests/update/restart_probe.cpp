// Stands in for the program in the restart test: a copy of it is "the executable". It checks,
// installs the update it finds and restarts, printing what it saw.
#include <iostream>

#include "bridge/event_sink.hpp"
#include "platform/relaunch.hpp"
#include "update/updater.hpp"

namespace {

class PrintingSink : public vexlor::EventSink {
public:
    void deliver(const std::string& name, vexlor::Json payload) override {
        std::cout << name << " " << payload.at("event").get<std::string>() << "\n";
    }
};

}  // namespace

int main() {
    try {
        PrintingSink events;
        vexlor::Updater updater(vexlor::updater_settings_for_this_program(), events);
        const vexlor::Json found = updater.check();
        std::cout << "found " << (found.is_null() ? "nothing" : found.at("version").get<std::string>()) << "\n";
        updater.download_and_install();
        std::cout << "installed" << std::endl;
    } catch (const std::exception& e) {
        std::cout << "failed: " << e.what() << std::endl;
        return 1;
    }
    const std::string error = vexlor::restart_in_place();
    std::cout << error << std::endl;
    return 2;
}
