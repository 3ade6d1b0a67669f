// Start-up reads and one save with 50 MB of kept state against an empty state, for the database
// and for the JSON file that held the state before it (the settings still live in one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/state_database.hpp"
#include "base/state_store.hpp"

namespace fs = std::filesystem;
using namespace vexlor;

namespace {

// 2,000 projects of 25 agents, each record about 1 KB: 50 MB. One project (25 KB) is the baseline:
// the same agents read and saved, with nothing else kept.
Json agents_of(int projects) {
    Json all = Json::object();
    const std::string summary(900, 's');
    for (int p = 0; p < projects; ++p) {
        Json list = Json::array();
        for (int a = 0; a < 25; ++a)
            list.push_back({{"id", "agent-" + std::to_string(a)}, {"cli", "claude"}, {"summary", summary},
                            {"folder", "/home/u/p" + std::to_string(p)}});
        all["/home/u/p" + std::to_string(p)] = std::move(list);
    }
    return all;
}

// The folders made, removed when the program ends.
struct Folders {
    std::map<std::string, std::string> made;
    ~Folders() {
        for (auto& [name, folder] : made) fs::remove_all(folder);
    }
};

const std::string& folder_for(const std::string& kind, int projects) {
    static Folders folders;
    auto& made = folders.made;
    const std::string name = kind + std::to_string(projects);
    if (auto it = made.find(name); it != made.end()) return it->second;
    std::string pattern = (fs::temp_directory_path() / "vexlor-bench-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const Json agents = agents_of(projects);
    if (kind == "json") {
        StateFile file(folder, "state.json", 1);
        if (!agents.empty()) file.set("agents", agents);
        file.set("projects", {{"current", "/home/u/p0"}});
    } else {
        StateDatabase db(folder, "state.db", "state.json");
        if (!agents.empty()) db.set("agents", agents);
        db.set("projects", {{"current", "/home/u/p0"}});
    }
    return made[name] = folder;
}

// What a start reads: the running sessions, the page's own keys, the current project's agents.
template <typename Store>
void start_reads(Store& state) {
    benchmark::DoNotOptimize(state.get("running"));
    benchmark::DoNotOptimize(state.get("projects"));
    benchmark::DoNotOptimize(state.get("layout"));
    benchmark::DoNotOptimize(state.get("agents", "/home/u/p0"));
}

// One agent's record saved, as a turn's end does, and the layout, as a moved divider does.
void save(KeptValues& state, int round) {
    state.update("agents", "/home/u/p0", [&](Json& list) { list[0]["updated_at"] = round; });
    state.set("layout", {{"split", round}});
}

void BM_DatabaseStart(benchmark::State& s) {
    const std::string& folder = folder_for("db", static_cast<int>(s.range(0)));
    for (auto _ : s) {
        StateDatabase db(folder, "state.db", "state.json");
        start_reads(db);
    }
}

void BM_DatabaseSave(benchmark::State& s) {
    StateDatabase db(folder_for("db", static_cast<int>(s.range(0))), "state.db", "state.json");
    int round = 0;
    for (auto _ : s) save(db, ++round);
}

void BM_JsonFileStart(benchmark::State& s) {
    const std::string& folder = folder_for("json", static_cast<int>(s.range(0)));
    for (auto _ : s) {
        StateFile file(folder, "state.json", 1);
        start_reads(file);
    }
}

void BM_JsonFileSave(benchmark::State& s) {
    StateFile file(folder_for("json", static_cast<int>(s.range(0))), "state.json", 1);
    int round = 0;
    for (auto _ : s) save(file, ++round);
}

}  // namespace

BENCHMARK(BM_DatabaseStart)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseSave)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonFileStart)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonFileSave)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
