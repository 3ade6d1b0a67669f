#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log is one per process: each test points it at a folder of its own and back to nothing.
class LogTest : public ::testing::Test {
protected:
    void TearDown() override { log::configure({}); }
    test::TempDir dir;
};

TEST_F(LogTest, WritesLinesAtOrAboveItsLevelIntoANewFolder) {
    log::Settings settings;
    settings.file = dir / "state/vexlor/vexlor.log";
    log::configure(settings);
    log::debug("hidden detail");
    log::info("started");
    log::error("it broke");
    const std::string text = contents(settings.file);
    EXPECT_EQ(text.find("hidden detail"), std::string::npos) << text;
    EXPECT_NE(text.find(" info started\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" error it broke\n"), std::string::npos) << text;
    EXPECT_EQ(std::filesystem::status(settings.file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    settings.threshold = log::Level::debug;
    log::configure(settings);
    log::debug("shown detail");
    EXPECT_NE(contents(settings.file).find(" debug shown detail\n"), std::string::npos);
}

TEST_F(LogTest, RotatesAtItsSizeAndKeepsOnlySomeOldFiles) {
    log::Settings settings;
    settings.file = dir / "vexlor.log";
    settings.max_bytes = 200;
    settings.kept = 2;
    log::configure(settings);
    // About 60 bytes a line: three lines a file, so 20 lines fill seven files, of which three stay.
    for (int i = 0; i < 20; ++i)
        log::info("line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + " " + std::string(20, 'x'));

    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(settings.file + ".3"));
    std::string all;
    for (const std::string& name : {settings.file + ".2", settings.file + ".1", settings.file}) {
        ASSERT_TRUE(fs::exists(name)) << name;
        EXPECT_LE(fs::file_size(name), settings.max_bytes) << name;
        all += contents(name);
    }
    // Oldest to newest across the files, with nothing lost from the kept ones.
    EXPECT_EQ(all.find("line 19"), all.rfind("line 19"));
    EXPECT_NE(all.find("line 19"), std::string::npos);
    EXPECT_LT(all.find("line 12"), all.find("line 19"));
    EXPECT_EQ(all.find("line 00"), std::string::npos);

    // A restart appends to the current file and counts its size: the second line over the bound
    // starts a new file.
    log::configure(settings);
    log::info("line 20 " + std::string(20, 'x'));
    log::info("line 21 " + std::string(20, 'x'));
    const std::string current = contents(settings.file);
    EXPECT_EQ(current.find("line 2"), current.rfind("line 2")) << current;
    EXPECT_NE(current.find("line 21"), std::string::npos) << current;
    const std::string previous = contents(settings.file + ".1");
    EXPECT_NE(previous.find("line 19"), std::string::npos) << previous;
    EXPECT_NE(previous.find("line 20"), std::string::npos) << previous;
}

TEST_F(LogTest, AnUnwritableFileLeavesStandardErrorOnly) {
    log::Settings settings;
    // A file where the folder should be.
    std::ofstream(dir / "blocker") << "x";
    settings.file = dir / "blocker/vexlor.log";
    log::configure(settings);
    testing::internal::CaptureStderr();
    log::error("first");
    log::error("second");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the log file"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot write the log file"), err.rfind("cannot write the log file")) << err;
}

TEST(LogFile, FollowsTheStateFolder) {
    struct Case {
        const char* state_home;
        const char* home;
        const char* file;
    };
    const Case cases[] = {
        {"/s", "/h", "/s/vexlor/vexlor.log"},
        {nullptr, "/h", "/h/.local/state/vexlor/vexlor.log"},
        // A relative XDG value is not valid and is ignored.
        {"rel", "/h", "/h/.local/state/vexlor/vexlor.log"},
        {nullptr, nullptr, ""},
    };
    const char* old_state = std::getenv("XDG_STATE_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string saved_state = old_state ? old_state : "", saved_home = old_home ? old_home : "";
    for (const Case& c : cases) {
        c.state_home ? ::setenv("XDG_STATE_HOME", c.state_home, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(log::default_file(), c.file);
    }
    old_state ? ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace vexlor
