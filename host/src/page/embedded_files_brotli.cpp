/*
 * Decompresses a table entry into a buffer of its recorded size; a decoder failure or a different
 * decoded length gives nullopt, so a stream longer than the buffer fails instead of growing it.
 */
#include <brotli/decode.h>

#include "page/embedded_files.hpp"

namespace vexlor::embedded {

std::optional<std::string> decompress(const File& file) {
    std::string out(file.size, '\0');
    size_t size = out.size();
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.size)
        return std::nullopt;
    return out;
}

}  // namespace vexlor::embedded
