/*
 * Checks that setup_then_run_args builds sh arguments that run each setup command with numbered
 * progress lines, stop at the first failing command by naming it and its exit code, ask whether to
 * start anyway, and otherwise run the final program with its arguments unchanged.
 */
#include "sessions/setup_script.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/locator.hpp"
#include "platform/process.hpp"

namespace vexlor::test {
namespace {

TEST(SetupThenRun, ShowsProgressNamesTheFailingCommandAndPassesArgumentsIntact) {
    const std::string sh = locate("sh").value();
    const std::string printf_tool = locate("printf").value();
    struct Case {
        std::vector<std::string> setup;
        std::vector<std::string> expected, unexpected;
        std::optional<int> code;
    } cases[] = {
        {{"echo one", "echo two >&2; echo two"},
         {"[setup 1/2]\x1b[0m echo one\none\n", "[setup 2/2]", "[setup done]", "<say \"hi\" $HOME; `x`>"},
         {"failed"},
         0},
        // Standard input is empty here, which answers "Cancel".
        {{"echo one", "exit 7", "echo never"},
         {"Setup command 2 of 3 failed with exit code 7:\x1b[0m exit 7", "Start anyway? [y/N]", "Cancelled"},
         {"never", "<say"},
         7},
    };
    for (const Case& c : cases) {
        ProcessRequest request;
        request.program = sh;
        // The second argument mixes quotes, $HOME and backticks, and the first case expects it
        // printed verbatim, so it must reach printf without any shell expansion.
        request.args = setup_then_run_args(sh, c.setup, printf_tool, {"<%s>", "say \"hi\" $HOME; `x`"});
        const ProcessResult result = run_process(request);
        // exit_code is compared with an optional; in the second case 7 is the failing setup
        // command's code, kept after the empty answer cancels.
        EXPECT_EQ(result.exit_code, c.code) << result.out;
        for (const std::string& text : c.expected)
            EXPECT_NE(result.out.find(text), std::string::npos) << text << " in " << result.out;
        for (const std::string& text : c.unexpected)
            EXPECT_EQ(result.out.find(text), std::string::npos) << text << " in " << result.out;
    }
}

}  // namespace
}  // namespace vexlor::test
