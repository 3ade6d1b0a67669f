// Writes a given number of bytes of a position-dependent printable pattern to standard output,
// so that a reader can check every byte and its place.
#include <unistd.h>

#include <cstdlib>

#include "sessions/pattern.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    unsigned long long left = std::strtoull(argv[1], nullptr, 10);
    static char buffer[1 << 16];
    unsigned long long position = 0;
    while (left > 0) {
        const std::size_t n = left < sizeof buffer ? left : sizeof buffer;
        for (std::size_t i = 0; i < n; ++i) buffer[i] = vexlor::test::pattern_byte(position + i);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(1, buffer + done, n - done);
            if (w <= 0) return 1;
            done += static_cast<std::size_t>(w);
        }
        position += n;
        left -= n;
    }
    return 0;
}
