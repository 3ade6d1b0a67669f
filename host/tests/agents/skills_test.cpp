/*
 * Tests the skill pack commands through HostCommandTest: listing and reading built-in packs, and
 * adding a pack to a project's .claude/skills and .agents/skills folders. It also covers removing
 * a pack again, importing user packs into a store under XDG_DATA_HOME, and forgetting them. The
 * record of what was added lives under XDG_STATE_HOME, which lets a later remove find the files.
 * snapshot compares a project tree before and after, proving that a refused add, or an add then
 * remove, leaves it byte for byte as it was.
 */
#include <unistd.h>

#include <map>

#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

// Every file and folder under a folder, with the files' bytes: two equal snapshots mean the
// folder is as it was, byte for byte.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Folders map to "<folder>". A new empty folder left behind therefore still makes two
    // snapshots differ, which comparing files alone would miss.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        out[relative] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return out;
}

// Collects each entry's "name" in list order, so tests can compare both membership and ordering.
std::vector<std::string> names_of(const Json& list) {
    std::vector<std::string> out;
    for (const Json& entry : list) out.push_back(entry["name"]);
    return out;
}

// Returns a pointer into the list, valid only while the list lives, or null when no entry has that
// name.
const Json* find_named(const Json& list, const std::string& name) {
    for (const Json& entry : list)
        if (entry["name"] == name) return &entry;
    return nullptr;
}

class SkillsTest : public HostCommandTest {
protected:
    // Runs after the base setup so home exists. The data home decides where imported packs are
    // stored and the state home decides where the added-record is kept, so both stay inside the
    // test home. The project is the game folder.
    void SetUp() override {
        HostCommandTest::SetUp();
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        project = dir / "game";
        fs::create_directories(project);
    }

    // A pack folder for importing, named after the pack unless told otherwise.
    std::string pack_folder(const std::string& name, const std::string& skill_md) {
        // Writes SKILL.md under picked/<name>, which also creates the folder.
        const std::string folder = dir / ("picked/" + name);
        write_file(folder + "/SKILL.md", skill_md);
        return folder;
    }

    std::string store() { return home / "data/vexlor/skills"; }

    // The skill commands run on the worker pool, as the page calls them.
    Outcome call(const std::string& name, const Json& args) override {
        return call_command(core.commands(), loop, name, args);
    }

    std::string project;
};

// Each of the seven built-in names must be listed as built-in with no problem and a description.
// Its SKILL.md must read back exactly as stored under SKILLS_SOURCE_DIR.
TEST_F(SkillsTest, BuiltInPacksAreListedAndReadAsShipped) {
    const Json list = ok("skills_list", Json::object());
    for (const char* name :
         {"client-server", "datastore-safety", "luau-style", "performance", "rojo-layout", "testing", "ui"}) {
        const Json* pack = find_named(list, name);
        ASSERT_NE(pack, nullptr) << name;
        EXPECT_EQ((*pack)["source"], "built-in");
        EXPECT_FALSE(pack->contains("problem")) << (*pack)["problem"];
        EXPECT_FALSE((*pack)["description"].get<std::string>().empty()) << name;
        const std::string shipped = read_file(std::string(SKILLS_SOURCE_DIR) + "/" + name + "/SKILL.md");
        EXPECT_EQ(ok("skills_read", {{"name", name}})["text"], shipped) << name;
    }
    const Json reference = ok("skills_read", {{"name", "datastore-safety"}, {"file", "reference/limits.md"}});
    EXPECT_EQ(reference["text"], read_file(std::string(SKILLS_SOURCE_DIR) + "/datastore-safety/reference/limits.md"));

    // A file path climbing out of the pack with "../" is refused, and so is a pack name that
    // starts with "../".
    EXPECT_NE(
        error("skills_read", {{"name", "luau-style"}, {"file", "../datastore-safety/SKILL.md"}}).find("has no file"),
        std::string::npos);
    EXPECT_NE(error("skills_read", {{"name", "../luau-style"}}).find("is not a skill name"), std::string::npos);
}

TEST_F(SkillsTest, AddThenRemoveLeavesTheProjectByteForByte) {
    // What a user may already have: instructions with CRLF and no final newline, Claude settings,
    // a skill of their own, and no .agents folder.
    write_file(project + "/AGENTS.md", "# House rules\r\n\r\nUse tabs.");
    write_file(project + "/.claude/settings.json", "{\"model\": \"opus\"}\n");
    write_file(project + "/.claude/skills/my-skill/SKILL.md", "---\nname: my-skill\ndescription: Mine.\n---\nbody");
    const auto before = snapshot(project);

    const Json added = ok("skills_add_to_project", {{"root", project}, {"name", "datastore-safety"}});
    const std::string shipped = read_file(std::string(SKILLS_SOURCE_DIR) + "/datastore-safety/SKILL.md");
    for (const char* base : {"/.claude/skills/datastore-safety", "/.agents/skills/datastore-safety"}) {
        EXPECT_EQ(read_file(project + base + "/SKILL.md"), shipped) << base;
        EXPECT_TRUE(fs::is_regular_file(project + base + "/reference/limits.md")) << base;
    }
    EXPECT_EQ(added["written"].size(), 4u) << added.dump();
    // AGENTS.md is left untouched, CRLF and missing newline included.
    EXPECT_EQ(read_file(project + "/AGENTS.md"), "# House rules\r\n\r\nUse tabs.");

    const Json present = ok("skills_in_project", {{"root", project}});
    // Skills in the project are listed by name, the user's own one included. The pack copied into
    // both folders is reported for three agent ids, while the user's skill in .claude only is
    // reported for one.
    EXPECT_EQ(names_of(present), (std::vector<std::string>{"datastore-safety", "my-skill"}));
    EXPECT_EQ(present[0]["agents"], Json({"claude", "codex", "gemini"}));
    EXPECT_EQ(present[0]["added"], true);
    EXPECT_EQ(present[0]["changed"], false);
    EXPECT_EQ(present[1]["agents"], Json({"claude"}));
    EXPECT_EQ(present[1]["added"], false);
    EXPECT_EQ(present[1]["description"], "Mine.");

    // A trailing slash on the root still matches the record of the earlier add.
    const Json removed = ok("skills_remove_from_project", {{"root", project + "/"}, {"name", "datastore-safety"}});
    EXPECT_EQ(removed["removed"].size(), 4u);
    EXPECT_TRUE(removed["kept"].empty());
    // The folders created by the add are gone as well, since an empty folder left behind would
    // differ in the snapshot.
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(names_of(ok("skills_in_project", {{"root", project}})), (std::vector<std::string>{"my-skill"}));
}

// Files the user changed or added stay after a remove. Files still as shipped are removed, and the
// changed ones are listed in kept.
TEST_F(SkillsTest, RemoveKeepsWhatTheUserChangedOrPutThere) {
    ok("skills_add_to_project", {{"root", project}, {"name", "luau-style"}});
    write_file(project + "/.claude/skills/luau-style/SKILL.md", "my own edit");
    write_file(project + "/.agents/skills/luau-style/notes.md", "my notes");
    EXPECT_EQ(ok("skills_in_project", {{"root", project}})[0]["changed"], true);

    const Json removed = ok("skills_remove_from_project", {{"root", project}, {"name", "luau-style"}});
    EXPECT_EQ(removed["kept"], Json({".claude/skills/luau-style/SKILL.md"}));
    EXPECT_EQ(read_file(project + "/.claude/skills/luau-style/SKILL.md"), "my own edit");
    EXPECT_EQ(read_file(project + "/.agents/skills/luau-style/notes.md"), "my notes");
    EXPECT_FALSE(fs::exists(project + "/.agents/skills/luau-style/SKILL.md"));

    // Once removed, the pack is no longer recorded for this project, so a second remove is
    // refused.
    EXPECT_NE(error("skills_remove_from_project", {{"root", project}, {"name", "luau-style"}})
                  .find("was not added to this project by Vexlor"),
              std::string::npos);
}

// Each refusal is checked against the snapshot, so no partial write slips by. The cases cover bad
// names, an unknown pack, a root that is relative, a file or missing, and a clash with the user's
// own ui skill.
TEST_F(SkillsTest, AddRefusesBadInputAndClashesWithoutWritingAnything) {
    write_file(dir / "a-file", "");
    write_file(project + "/.claude/skills/ui/SKILL.md", "the user's own ui skill");
    const auto before = snapshot(project);
    struct Case {
        std::string root;
        std::string name;
        const char* expected;
    };
    const Case cases[] = {
        {project, "../../etc", "is not a skill name"},
        {project, "Luau-Style", "is not a skill name"},
        {project, "luau--style", "is not a skill name"},
        {project, "no-such-pack", "there is no skill pack named no-such-pack"},
        {"game", "luau-style", "does not exist or is not a folder"},
        {dir / "a-file", "luau-style", "does not exist or is not a folder"},
        {dir / "missing", "luau-style", "does not exist or is not a folder"},
        {project, "ui", ".claude/skills/ui already exists in the project"},
    };
    for (const Case& c : cases) {
        const std::string text = error("skills_add_to_project", {{"root", c.root}, {"name", c.name}});
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(snapshot(project), before) << c.name;
    }

    ok("skills_add_to_project", {{"root", project}, {"name", "testing"}});
    // Adding the same pack twice is refused.
    EXPECT_NE(error("skills_add_to_project", {{"root", project}, {"name", "testing"}}).find("already added"),
              std::string::npos);
}

// A project whose skills folder is a link elsewhere gets nothing written through it.
TEST_F(SkillsTest, AddWritesNothingThroughALinkOutOfTheProject) {
    // The skills folder is a link to a folder outside the project. The add is refused and the
    // outside folder stays empty.
    TempDir outside;
    std::filesystem::create_directories(project + "/.claude");
    std::filesystem::create_symlink(outside.str(), project + "/.claude/skills");
    const std::string text = error("skills_add_to_project", {{"root", project}, {"name", "testing"}});
    EXPECT_NE(text.find("leads outside"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_empty(outside.str()));
}

// After each refused import the store is either absent or empty, so nothing half-imported is kept.
TEST_F(SkillsTest, ImportRefusesABadPackWithAClearText) {
    const std::string good_head = "---\nname: NAME\ndescription: Use when testing.\n---\n";
    struct Case {
        const char* label;
        std::string folder_name;
        std::string skill_md;  // empty: no SKILL.md at all
        const char* expected;
    };
    const Case cases[] = {
        {"no SKILL.md", "tool-pack", "", "it has no SKILL.md"},
        {"no front matter", "tool-pack", "# Tool pack\n", "does not start with front matter"},
        {"unclosed front matter", "tool-pack", "---\nname: tool-pack\n", "no closing --- line"},
        {"bad YAML", "tool-pack", "---\nname: [tool-pack\ndescription: x\n---\n", "not valid YAML"},
        {"duplicate key", "tool-pack", "---\nname: tool-pack\nname: tool-pack\ndescription: x\n---\n", "given twice"},
        {"a list, not a mapping", "tool-pack", "---\n- name\n---\n", "not a mapping"},
        {"no name", "tool-pack", "---\ndescription: x\n---\n", "has no name"},
        {"upper case name", "Tool-Pack", "---\nname: Tool-Pack\ndescription: x\n---\n", "not lower-case letters"},
        {"no description", "tool-pack", "---\nname: tool-pack\ndescription: '  '\n---\n", "has no description"},
        {"long description", "tool-pack", "---\nname: tool-pack\ndescription: " + std::string(1025, 'x') + "\n---\n",
         "longer than 1024"},
        {"folder and name differ", "other-name", "---\nname: tool-pack\ndescription: x\n---\n",
         "the folder is named other-name but its SKILL.md names tool-pack"},
        {"a built-in name", "ui", "---\nname: ui\ndescription: x\n---\n", "a built-in skill pack is already named ui"},
    };
    for (const Case& c : cases) {
        // Each case has its own parent folder named by its label, so the folder name can repeat
        // across cases without clashing.
        const std::string folder = dir / ("picked/" + std::string(c.label) + "/" + c.folder_name);
        fs::create_directories(folder);
        if (!c.skill_md.empty()) write_file(folder + "/SKILL.md", c.skill_md);
        const std::string text = error("skills_import", {{"folder", folder}});
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.label << ": " << text;
        EXPECT_TRUE(!fs::exists(store()) || fs::is_empty(store())) << c.label;
    }

    const std::string linked = pack_folder("linked", "---\nname: linked\ndescription: x\n---\n");
    // A link inside the pack is refused by name, and nothing of the pack reaches the store.
    fs::create_symlink("/etc/passwd", linked + "/passwd");
    EXPECT_NE(error("skills_import", {{"folder", linked}}).find("passwd is a link"), std::string::npos);
    EXPECT_FALSE(fs::exists(store() + "/linked"));
}

TEST_F(SkillsTest, ImportedPackIsListedAddedToProjectsAndForgotten) {
    // The description uses a folded block scalar, which comes back joined as "Use when building
    // egg hatching." The .git folder is left out of the imported files.
    const std::string folder = pack_folder("egg-hatching",
                                           "---\nname: egg-hatching\n"
                                           "description: >-\n  Use when building\n  egg hatching.\n"
                                           "metadata:\n  author: me\n---\n\n# Eggs\n");
    write_file(folder + "/references/odds.md", "odds");
    write_file(folder + "/.git/HEAD", "ref: refs/heads/main\n");

    const Json entry = ok("skills_import", {{"folder", folder + "/"}});
    EXPECT_EQ(entry["source"], "user");
    EXPECT_EQ(entry["description"], "Use when building egg hatching.");
    EXPECT_EQ(entry["files"], Json({"SKILL.md", "references/odds.md"}));
    EXPECT_NE(find_named(ok("skills_list", Json::object()), "egg-hatching"), nullptr);
    // Importing a pack whose name is already in the store is refused.
    EXPECT_NE(error("skills_import", {{"folder", folder}}).find("already added"), std::string::npos);

    ok("skills_add_to_project", {{"root", project}, {"name", "egg-hatching"}});
    EXPECT_EQ(read_file(project + "/.agents/skills/egg-hatching/references/odds.md"), "odds");

    ok("skills_forget", {{"name", "egg-hatching"}});
    EXPECT_EQ(find_named(ok("skills_list", Json::object()), "egg-hatching"), nullptr);
    // What the project got is still taken back exactly once the pack is gone from the store.
    ok("skills_remove_from_project", {{"root", project}, {"name", "egg-hatching"}});
    EXPECT_TRUE(fs::is_empty(project));
    // Built-in packs cannot be forgotten.
    EXPECT_NE(error("skills_forget", {{"name", "ui"}}).find("built-in"), std::string::npos);
}

// A damaged record file is renamed with an ".unreadable" suffix and its bytes kept. The add then
// starts a new record, and the remove that follows still empties the project.
TEST_F(SkillsTest, AnUnreadableRecordIsSetAsideNotOverwritten) {
    write_file(home / "state/vexlor/skills-added.json", "{ not json");
    ok("skills_add_to_project", {{"root", project}, {"name", "ui"}});
    EXPECT_EQ(read_file(home / "state/vexlor/skills-added.json.unreadable"), "{ not json");
    ok("skills_remove_from_project", {{"root", project}, {"name", "ui"}});
    EXPECT_TRUE(fs::is_empty(project));
}

}  // namespace
}  // namespace vexlor::test
