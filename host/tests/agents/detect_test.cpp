/*
 * Tests how installed CLIs are found and their versions read. version_line keeps only the trimmed
 * first line of output, and catalog_version applies an entry's own trimming rule. detect_clis
 * walks the catalog in order and looks each command up on a PATH pointed at a temporary folder of
 * scripts. The last test runs two detect_clis commands through HostCore together to show that they
 * overlap and that a hung tool and its children are killed at the limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "bridge/cli_catalog.hpp"
#include "agents/detect.hpp"
#include "bridge/command_table.hpp"
#include "app/host_core.hpp"
#include "support/process_census.hpp"
#include "support/test_loop.hpp"
#include "support/tool_dir.hpp"

namespace vexlor {
namespace {

TEST(VersionLine, FirstLineTrimmedOrNothing) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"2.0.14 (Claude Code)\nUsage: claude [options]\n", "2.0.14 (Claude Code)"},
        {"  codex-cli 0.46.0 \r\n", "codex-cli 0.46.0"},
        {"0.9.0", "0.9.0"},
        {"\n0.9.0\n", std::nullopt},
        {" \t\r\nlater\n", std::nullopt},
        {"", std::nullopt},
        {"v1\xFF\n", "v1\xEF\xBF\xBD"},
    };
    // Only the first line counts, trimmed of spaces, tabs and "\r". A blank first line gives
    // nullopt even when later lines hold text, and an invalid byte becomes the UTF-8 replacement
    // character.
    for (const Case& c : cases) EXPECT_EQ(version_line(c.output), c.version) << c.output;
}

// The search path holds only the temporary folder, so only the scripts a test writes there can be
// found.
class DetectTest : public ::testing::Test {
protected:
    test::TempDir tools;
    test::PathOverride path{tools.path()};
};

// Each keeps a text that starts with '-' a prompt: after "--", or joined to its option.
Json prompt_form(const std::string& name) {
    // Mirrors the catalog's prompt pattern for each provider id, for use in expected records. Any
    // id not named here gets "-i={prompt}".
    if (name == "claude" || name == "codex") return {"--", "{prompt}"};
    if (name == "opencode") return {"--prompt={prompt}"};
    if (name == "copilot") return {"--interactive={prompt}"};
    return {"-i={prompt}"};
}

// One run covers each version rule. A non-zero exit still keeps the first stdout line, and a blank
// first line gives null. Output only on stderr gives null, and a catalog rule can strip a prefix
// and final stop. The last provider, with no script, is reported as absent, in catalog order.
TEST_F(DetectTest, EveryCatalogEntryInOrderWithItsVersionRule) {
    const std::string claude =
        tools.script("claude", "printf '1.0.72 (Claude Code)\\nmore text\\nand more\\n'; exit 3");
    const std::string codex = tools.script("codex", "printf '\\ncodex 0.4\\n'");
    const std::string gemini = tools.script("gemini", "echo 0.2.1 >&2");
    const std::string opencode = tools.script("opencode", "echo 1.19.5");
    const std::string copilot = tools.script("copilot", "printf 'GitHub Copilot CLI 1.0.102.\\nRun copilot update\\n'");
    auto record = [](const char* name, const std::string& path, Json version) {
        return Json{{"provider", name}, {"command", name},    {"installed", true},
                    {"path", path},     {"version", version}, {"prompt", prompt_form(name)}};
    };
    Json absent = {{"provider", "qwen"}, {"command", "qwen"},  {"installed", false},
                   {"path", nullptr},    {"version", nullptr}, {"prompt", prompt_form("qwen")}};
    const Json expected = {record("claude", claude, "1.0.72 (Claude Code)"),
                           record("codex", codex, nullptr),
                           record("gemini", gemini, nullptr),
                           record("opencode", opencode, "1.19.5"),
                           record("copilot", copilot, "1.0.102"),
                           absent};
    EXPECT_EQ(detect_clis(), expected);
}

// Only the entry that has a prefix rule strips it and a trailing stop, and only when the line
// starts with that prefix. Without the prefix, "1.0.5." is returned unchanged. A line that is only
// the prefix is also returned as it is, and the other entry keeps its final stop.
TEST(CatalogVersion, ThePrefixAndTheFinalStopGoOnlyWhereTheEntrySaysSo) {
    const CliEntry* copilot = nullptr;
    const CliEntry* claude = nullptr;
    for (const CliEntry& entry : cli_catalog()) {
        if (std::string(entry.provider) == "copilot") copilot = &entry;
        if (std::string(entry.provider) == "claude") claude = &entry;
    }
    // Both entries must have been found before they are dereferenced in the table.
    ASSERT_TRUE(copilot && claude);
    const struct {
        const CliEntry* entry;
        const char* line;
        const char* version;
    } cases[] = {
        {copilot, "GitHub Copilot CLI 1.0.102.", "1.0.102"},      {copilot, "GitHub Copilot CLI 2.0", "2.0"},
        {copilot, "GitHub Copilot CLI ", "GitHub Copilot CLI "},  {copilot, "1.0.5.", "1.0.5."},
        {claude, "2.1.3 (Claude Code).", "2.1.3 (Claude Code)."},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_version(*c.entry, c.line), c.version) << c.line;
}

// With nothing on the search path, each record mirrors its catalog entry with installed false and
// a null path and version.
TEST_F(DetectTest, NoneInstalledGivesEmptyRecords) {
    const Json records = detect_clis();
    ASSERT_EQ(records.size(), cli_catalog().size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CliEntry& entry = cli_catalog()[i];
        EXPECT_EQ(records[i], (Json{{"provider", entry.provider},
                                    {"command", entry.command},
                                    {"installed", false},
                                    {"path", nullptr},
                                    {"version", nullptr},
                                    {"prompt", prompt_form(entry.provider)}}));
    }
}

// Two calls overlap on the worker pool; each gives up on the hung tool at the limit and leaves
// neither the tool nor the child it started behind.
TEST_F(DetectTest, HungToolIsKilledAtTheLimitWithItsChildren) {
    // Each probe of the hung tool appends the pid of the background sleep it starts. Two probes
    // should leave two pids, as checked at the end.
    const std::string pid_file = tools.path() + "/child.pid";
    // This tool prints a version and then never exits. Its version comes back null, so output from
    // an abandoned probe is not used.
    tools.script("claude", "echo 1.0; /bin/sleep 60 & echo $! >> " + pid_file + "; /bin/sleep 60");
    tools.script("codex", "echo 2.0");
    test::StateHomeOverride state_home{tools.path()};
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    HostCore core{loop, sink};
    std::vector<Outcome> answers;
    const auto start = std::chrono::steady_clock::now();
    // Both commands are dispatched before the loop runs, so they are in flight at the same time.
    for (int i = 0; i < 2; ++i)
        core.commands().dispatch("detect_clis", nullptr, [&](Outcome o) { answers.push_back(std::move(o)); });
    ASSERT_TRUE(loop.run_until([&] { return answers.size() == 2; }, std::chrono::seconds(30)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // At least one probe limit must pass, but less than two. Two calls that each waited the full
    // limit one after the other would take twice as long.
    EXPECT_GE(elapsed, version_probe_limit);
    EXPECT_LT(elapsed, 2 * version_probe_limit) << "the two calls ran one after the other";
    for (const Outcome& o : answers) {
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.value[0]["installed"], true);
        EXPECT_EQ(o.value[0]["path"], tools.path() + "/claude");
        EXPECT_EQ(o.value[0]["version"], nullptr);
        EXPECT_EQ(o.value[1]["version"], "2.0");
        EXPECT_EQ(o.value[2]["installed"], false);
    }
    // The killed tool's children come to the host as orphans, which collects them shortly after.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Orphans are reaped shortly after the kill, so the count is polled for up to five seconds
    // before asserting zero.
    while (test::child_processes() != 0 && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::child_processes(), 0u);
    std::istringstream pids(test::read_file(pid_file));
    int pid = 0, checked = 0;
    // Each recorded background child must also be gone within five seconds of being orphaned.
    while (pids >> pid) {
        ++checked;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (test::process_alive(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(test::process_alive(pid));
    }
    EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace vexlor
