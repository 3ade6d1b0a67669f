#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexlor {

// A minisign public key: the key line of a .pub file, decoded.
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// A .minisig file, decoded.
struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512, not the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Both take the Base64 of the whole file text, as release descriptions and build settings carry
// them. They throw CommandError with a text for the user.
MinisignKey parse_minisign_key(std::string_view base64_file);
MinisignSignature parse_minisign_signature(std::string_view base64_file);

// The key id as minisign prints it ("20571FE260881A87").
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// Checks a file fed in pieces. The key id and the trusted comment are checked when it is made,
// so a signature from another key fails before a byte is read.
class MinisignVerifier {
public:
    MinisignVerifier(const MinisignKey& key, const MinisignSignature& signature);
    ~MinisignVerifier();
    MinisignVerifier(const MinisignVerifier&) = delete;
    MinisignVerifier& operator=(const MinisignVerifier&) = delete;

    void update(const void* data, std::size_t size);
    // Throws CommandError unless the signature covers exactly the bytes fed.
    void verify();

private:
    struct State;
    MinisignKey key_;
    MinisignSignature signature_;
    std::string whole_;            // the plain form signs the file itself, so it must be held in full
    std::unique_ptr<State> hash_;  // set for the prehashed form
};

}  // namespace vexlor
