#include "page/embedded_files.hpp"

namespace vexlor::embedded {

// The Windows table is stored as it is (no Brotli decoder in that build yet).
std::optional<std::string> decompress(const File& file) {
    if (file.brotli.size() != file.size) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(file.brotli.data()), file.brotli.size());
}

}  // namespace vexlor::embedded
