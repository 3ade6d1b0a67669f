/*
 * Checks that Scrollback keeps each key's appended text on disk under a folder, so a second
 * instance on the same folder reads and extends what the first wrote, and that forget empties a
 * key. It also checks that a key that is empty, holds a slash, starts with a dot or contains a
 * space is refused by usable_key, and that append and read then do nothing for it. Long histories
 * are trimmed both on disk and when read.
 */
#include "sessions/scrollback.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

TEST(Scrollback, KeptAcrossRunsAndForgotten) {
    test::TempDir dir;
    {
        Scrollback kept(dir / "scrollback");
        kept.append("live-1", "first line\r\n");
        kept.append("live-1", "second ");
        kept.append("live-2", "other agent\r\n");
        EXPECT_EQ(kept.read("live-1"), "first line\r\nsecond ");
    }
    Scrollback again(dir / "scrollback");
    again.append("live-1", "line\r\n");
    EXPECT_EQ(again.read("live-1"), "first line\r\nsecond line\r\n");
    EXPECT_EQ(again.read("live-2"), "other agent\r\n");
    EXPECT_EQ(again.read("live-3"), "");
    again.forget("live-2");
    EXPECT_EQ(again.read("live-2"), "");
    // Each key's text sits in a file named after the key plus ".log", readable and writable by its
    // owner alone.
    EXPECT_EQ(std::filesystem::status(dir / "scrollback/live-1.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Scrollback, KeysThatCouldLeaveTheFolderAreIgnored) {
    test::TempDir dir;
    Scrollback kept(dir / "scrollback");
    for (const char* key : {"", "../escape", "a/b", ".hidden", "a b"}) {
        kept.append(key, "text\n");
        EXPECT_EQ(kept.read(key), "") << key;
        EXPECT_FALSE(Scrollback::usable_key(key)) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.log"));
}

TEST(Scrollback, BoundedOnDiskAndReadFromALineStart) {
    test::TempDir dir;
    Scrollback kept(dir / "scrollback");
    // Three times the mark in numbered lines, with a multi-byte character a cut could split.
    std::string last;
    std::size_t written = 0;
    for (int i = 0; written < 3 * Scrollback::keep_bytes; ++i) {
        last = "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 padding padding padding\r\n";
        kept.append("live-1", last);
        written += last.size();
        if (i % 5000 == 0) kept.read("live-1");  // lets the file grow past the mark between batches
    }
    const std::string text = kept.read("live-1");
    EXPECT_LE(text.size(), Scrollback::keep_bytes);
    // The trimmed read stays within keep_bytes but loses under 200 bytes, about one line's worth,
    // to the cut.
    EXPECT_GT(text.size(), Scrollback::keep_bytes - 200);
    // The kept text begins at a whole line, so a cut never leaves half a line or a split "é" in
    // front.
    EXPECT_EQ(text.substr(0, 5), "line ");
    EXPECT_TRUE(text.ends_with(last));
    // The file may grow past keep_bytes between trims, but never to twice that.
    EXPECT_LE(std::filesystem::file_size(dir / "scrollback/live-1.log"), 2 * Scrollback::keep_bytes);
}

}  // namespace
}  // namespace vexlor
