#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/host_core.hpp"
#include "app/restart.hpp"
#include "bridge/command_table.hpp"
#include "bridge/contract.hpp"
#include "bridge/facilities.hpp"
#include "serve/browser_facilities.hpp"
#include "support/test_loop.hpp"
#include "update/updater.hpp"

namespace vexlor {
namespace {

// The host as serve mode puts it together: the core, the browser's facilities, the updater and
// the restart. The window's own facilities are checked against the contract where they are named.
TEST(Contract, TheHostRegistersEveryCommandOfTheContractAndNoOther) {
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    HostCore core{loop, sink};
    register_browser_facilities(core.commands());
    auto updater = register_updater(core.commands(), sink, UpdaterSettings{});
    Restart restart(Restart::Form::in_place, {});
    restart.register_command(core.commands(), [] {});

    std::set<std::string> registered;
    for (const std::string& name : core.commands().names()) registered.insert(name);
    std::set<std::string> declared;
    for (const contract::CommandSpec& spec : contract::commands) declared.insert(std::string(spec.name));
    for (const std::string& name : registered)
        EXPECT_TRUE(declared.contains(name)) << name << " is registered but not in contract/host-page.json";
    for (const std::string& name : declared)
        EXPECT_TRUE(registered.contains(name)) << name << " is in contract/host-page.json but not registered";
}

// The shells register their facilities under these names; each must be the contract's, offered
// by the shells that register it.
TEST(Contract, TheNamedFacilitiesAreTheContracts) {
    using namespace facility;
    for (std::string_view name :
         {window_minimize, window_toggle_maximize, window_close, window_hold_close, window_start_dragging,
          window_is_maximized, dialog_open, dialog_message, dialog_confirm, notify_show, opener_open_url})
        EXPECT_TRUE(is_facility(name, "window")) << name;
    for (std::string_view name : {process_restart, updater_check, updater_download_and_install})
        EXPECT_TRUE(is_facility(name, "both")) << name;
}

// A handler that reads an argument the contract does not give its command, or reads it as another
// kind, fails on that read with a text naming the argument; a name outside the contract (a test's
// own command) is not held to it.
TEST(Contract, AHandlerReadsOnlyWhatTheContractGivesItsCommand) {
    const Json sent{{"id", "x"}, {"count", 1}, {"extra", "y"}};
    Args ack(sent, "pty_ack");
    EXPECT_EQ(ack.whole("count"), 1u);
    const auto error = [](auto read) {
        try {
            read();
        } catch (const CommandError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error([&] { ack.text("extra"); }),
              "command pty_ack reads `extra`, which contract/host-page.json does not give it");
    EXPECT_EQ(error([&] { ack.has("extra"); }),
              "command pty_ack reads `extra`, which contract/host-page.json does not give it");
    EXPECT_EQ(error([&] { ack.count("count"); }),
              "command pty_ack reads `count` as another kind than contract/host-page.json gives it");
    EXPECT_EQ(Args(sent, "probe").text("extra"), "y");
}

}  // namespace
}  // namespace vexlor
