/*
 * Supplies the fixed argument list for a porcelain status run and splits its NUL-separated output
 * into entries, pairing each move or copy with the former path git prints as the record after it.
 */
#include "git/status_entries.hpp"

#include "base/text.hpp"

namespace vexlor {

const std::vector<std::string>& status_args() {
    static const std::vector<std::string> args = {"--no-optional-locks", "status", "--porcelain=v1", "-z",
                                                  "--untracked-files=all"};
    return args;
}

std::vector<StatusEntry> parse_status(std::string_view raw) {
    std::vector<StatusEntry> entries;
    // Each record is "XY path\0"; a move or copy adds its former path as the next record.
    auto next_field = [&raw]() {
        // The last field may lack a closing NUL; then the whole rest is taken and raw becomes
        // empty.
        const auto end = raw.find('\0');
        std::string_view field = raw.substr(0, end);
        raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
        return field;
    };
    while (!raw.empty()) {
        const std::string_view record = next_field();
        // A record needs the two letters, a space and at least one path byte; shorter ones are
        // skipped.
        if (record.size() < 4) continue;
        StatusEntry entry;
        const char x = record[0], y = record[1];
        // " M" becomes "M" and "R " becomes "R".
        entry.status = std::string(trim_space(record.substr(0, 2)));
        entry.path = utf8_lossy(record.substr(3));
        // Consumes the next record as the former path so it is not parsed as an entry of its own.
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') entry.from_path = utf8_lossy(next_field());
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace vexlor
