/*
 * Checks that the browser facilities register handlers for window, dialog and notification
 * commands that fail with one plain message. It also checks that names outside the permission list
 * are reported as unknown, or as not allowed when a handler exists.
 */
#include <gtest/gtest.h>

#include "app/host_core.hpp"
#include "bridge/command_table.hpp"
#include "serve/browser_facilities.hpp"
#include "support/test_loop.hpp"

namespace vexlor {
namespace {

// Members are built in declaration order, so the sink and the core are given a loop that already
// exists.
class FacilityTest : public ::testing::Test {
protected:
    Outcome call(const std::string& name, const Json& args = nullptr) {
        return test::call_command(core.commands(), loop, name, args);
    }

    test::TestLoop loop;
    test::RecordingSink sink{loop};
    HostCore core{loop, sink};
};

TEST_F(FacilityTest, BrowserRefusesWindowAndDialogOperationsPlainly) {
    register_browser_facilities(core.commands());
    for (const char* name :
         {"window.minimize", "window.toggle_maximize", "window.close", "window.hold_close", "window.start_dragging",
          "window.is_maximized", "dialog.open", "dialog.message", "dialog.confirm", "notify.show"}) {
        Outcome o = call(name, Json::object());
        EXPECT_FALSE(o.ok) << name;
        EXPECT_EQ(o.error, "not available in the browser") << name;
    }
    // Operations outside the permission list stay unknown, registered or not.
    EXPECT_EQ(call("process.exit").error, "command process.exit not found");
    // Registering a handler directly does not get past the permission check: the call still fails,
    // now with "not allowed" instead of "not found".
    core.commands().add("window.set_fullscreen", [](const Args&) -> Json { return true; });
    EXPECT_EQ(call("window.set_fullscreen").error, "window.set_fullscreen not allowed");
}

}  // namespace
}  // namespace vexlor
