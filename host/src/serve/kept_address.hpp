#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

class StateFile;

// Serve mode's address as it is kept between runs, so that a page left open finds the host again
// when it is started anew: the key pages connect with, and the port served on last. Both live in
// serve.json in the state folder, a file only its owner may read.
class KeptAddress {
public:
    // Reads the file in `folder`; with no folder nothing is kept and every key is for one run.
    explicit KeptAddress(const std::string& folder);
    ~KeptAddress();
    KeptAddress(const KeptAddress&) = delete;
    KeptAddress& operator=(const KeptAddress&) = delete;

    struct Key {
        std::string value;
        bool kept = false;  // an earlier run's, which open pages still hold
        std::string note;   // one line for the user: where the key is kept, or why it is not
    };
    // The kept key. A new one replaces it (and addresses with the old one connect no more) when
    // `renew` asks for it, when none is kept, or when the kept one cannot be trusted. `handed_over`
    // is the key of the run that restarted into this one, taken when no key is kept yet. Throws
    // std::runtime_error when `renew` asks and the kept key cannot be replaced.
    Key key(bool renew, std::string_view handed_over = {});

    // The port served on last; 0 when none is known.
    std::uint16_t last_port() const;
    // Remembers the port served on; says why when it cannot.
    std::optional<std::string> remember_port(std::uint16_t port);

    // Texts about a file that could not be read or was set aside, each given once.
    std::vector<std::string> take_notices();
    const std::string& path() const { return path_; }

private:
    std::unique_ptr<StateFile> file_;
    std::string path_;
};

// Whether the text can be a key Vexlor made: URL-safe Base64 of at least 128 bits.
bool usable_run_key(std::string_view key);

}  // namespace vexlor
