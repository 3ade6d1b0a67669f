/*
 * Finds an embedded front-end file for a request path: any query or fragment is dropped, an empty
 * path or "/" means "/index.html", and entries without a path are skipped.
 */
#include "page/embedded_files.hpp"

namespace vexlor::embedded {

const File* find(std::string_view request_path) {
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    for (const File& file : table())
        if (file.path && request_path == file.path) return &file;
    return nullptr;
}

}  // namespace vexlor::embedded
