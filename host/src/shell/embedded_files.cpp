#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

namespace vexlor::embedded {

const File* find(std::string_view request_path) {
    // The query and fragment are dropped, and an empty path or the root maps to /index.html, so
    // "/?x=1" finds /index.html. The search is a linear scan that skips entries with no path.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    for (const File& file : table())
        if (file.path && request_path == file.path) return &file;
    return nullptr;
}

std::optional<std::string> decompress(const File& file) {
    // The buffer is sized to the recorded length. A decoder failure, or any resulting length other
    // than that size, gives nullopt.
    std::string out(file.size, '\0');
    size_t size = out.size();
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.size)
        return std::nullopt;
    return out;
}

}  // namespace vexlor::embedded
