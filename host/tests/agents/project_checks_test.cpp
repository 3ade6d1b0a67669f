/*
 * Tests two functions for a project's checks. split_command_line splits a check command into words
 * with quotes and backslashes but no shell expansion, so operators stay plain words.
 * read_project_checks reads the optional checks list from the settings file in a project root.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/project_checks.hpp"
#include "bridge/command_table.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, WordsAndQuotesWithoutAShell) {
    // "$HOME" in single quotes and ";" stay literal words, adjacent quoted parts join into one
    // word, and "" or '' give an empty word.
    const std::pair<const char*, Words> cases[] = {
        {"stylua --check src", {"stylua", "--check", "src"}},
        {"  selene\t src  ", {"selene", "src"}},
        {R"(luau-lsp analyze "my src" 'a b'c)", {"luau-lsp", "analyze", "my src", "a bc"}},
        {R"(echo "say \"hi\" \\ \n")", {"echo", R"(say "hi" \ \n)"}},
        {R"(echo a\ b '$HOME' ; rm -rf x)", {"echo", "a b", "$HOME", ";", "rm", "-rf", "x"}},
        {R"(echo "" '')", {"echo", "", ""}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(split_command_line(line), words) << line;
    // Empty or blank lines, unclosed quotes, and a backslash-escaped closing quote all throw
    // CommandError.
    for (const char* bad : {"", "   ", "echo 'open", R"(echo "open)", R"(echo "a\")"})
        EXPECT_THROW(split_command_line(bad), CommandError) << bad;
}

TEST(ReadProjectChecks, TheListOrWhatIsWrongWithIt) {
    const std::pair<const char*, Words> good[] = {
        {R"({"checks": ["selene src", "stylua --check src"], "ports": 10})", {"selene src", "stylua --check src"}},
        {R"({"ports": 10})", {}},
        {R"({"checks": null})", {}},
    };
    for (const auto& [text, checks] : good) {
        test::TempDir root;
        test::write_file(root / ".vexlor.json", text);
        EXPECT_EQ(read_project_checks(root.path()), checks) << text;
    }
    // A text instead of a list, a non-text item, a top level that is not an object, or unparsable
    // JSON each throw. A root with no file gives an empty list.
    for (const char* bad : {R"({"checks": "stylua src"})", R"({"checks": ["ok", 3]})", "[1]", "{oops"}) {
        test::TempDir root;
        test::write_file(root / ".vexlor.json", bad);
        EXPECT_THROW(read_project_checks(root.path()), CommandError) << bad;
    }
    test::TempDir empty;
    EXPECT_EQ(read_project_checks(empty.path()), Words{});
}

}  // namespace
}  // namespace vexlor
