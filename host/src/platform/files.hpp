#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

// One entry as a single pass over a folder reports it.
struct ListedEntry {
    std::string name;        // raw bytes as the file system holds them
    bool is_dir = false;     // a link to a folder is not a folder
    std::uint64_t size = 0;  // 0 for folders
};

// Every entry of the folder except "." and "..", in the file system's order; an entry that cannot
// be read is left out. Throws std::runtime_error with the system's text when the folder cannot be
// opened.
std::vector<ListedEntry> list_directory(const std::string& path);

struct FileHead {
    std::string bytes;       // at most the limit asked for
    std::uint64_t size = 0;  // the file's full length
};

// The first `limit` bytes of a file and its full length, without reading the rest. Throws
// std::runtime_error with the system's text (a folder fails too).
FileHead read_file_head(const std::string& path, std::size_t limit);

// Whether anything (a file, a folder, a dangling link) exists at the path. Throws
// std::runtime_error with the system's text when that cannot be known.
bool path_exists(const std::string& path);

// Whether the path names a folder (following links).
bool is_folder(const std::string& path);

// Whether users other than the file's owner may read it. Windows: false (a user's application data
// folder is private to that user). Throws std::runtime_error with the system's text.
bool readable_by_others(const std::string& path);

// The whole file, or nothing when it does not exist. Throws std::runtime_error with the system's
// text on any other failure.
bool read_file_if_present(const std::string& path, std::string& bytes);

// Adds bytes at the end of a file, creating it when missing; what it held stays as it was even if
// the write fails part-way. Throws std::runtime_error with the system's text.
void append_to_file(const std::string& path, const std::string& bytes);

// Replaces the file's contents whole or not at all: the bytes go to a temporary file beside it
// (readable by the owner only), reach the disk, and are renamed over the old file. Throws
// std::runtime_error with the system's text.
void write_file_atomically(const std::string& path, const std::string& bytes);

// Creates an empty file readable by its owner only, unless something is there already; true when
// it made one. Throws std::runtime_error with the system's text.
bool create_private_file(const std::string& path);

// Moves a file to another name in the same folder, replacing nothing: fails when `to` exists.
// Throws std::runtime_error with the system's text.
void rename_file(const std::string& from, const std::string& to);

}  // namespace vexlor
