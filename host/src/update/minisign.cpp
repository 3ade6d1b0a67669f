/*
 * Parses minisign public key and signature files and checks a download against them with
 * libsodium's Ed25519. Each input arrives as Base64 of the whole file; after decoding, the file's
 * lines are checked and the payload lines are decoded from Base64 again into fixed byte fields.
 * MinisignVerifier checks the key id and the trusted comment's global signature in its
 * constructor, then takes the download through repeated update calls and checks the file signature
 * in verify. For a prehashed signature the data streams through BLAKE2b; otherwise the whole
 * download is kept in memory until verify.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "bridge/command_table.hpp"
#include "base/fatal.hpp"
#include "base/text.hpp"

namespace vexlor {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

void init_sodium() {
    if (sodium_init() < 0) fatal("libsodium could not be initialised");
}

// Decoding fails unless end reaches the end of the trimmed input, so trailing characters reject
// the text rather than being ignored. The output buffer is sized to the input, which is always
// enough because Base64 decodes to fewer bytes.
std::optional<std::string> base64_decode(std::string_view text) {
    const std::string clean(trim_space(text));
    std::string out(clean.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(), clean.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != clean.data() + clean.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The file's lines without their line ends; blank lines dropped.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        // Dropping a trailing CR lets files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trim_space(line).empty()) lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The caller must make sure from holds offset+N bytes; both parsers check the decoded size first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, const std::string& from, std::size_t offset) {
    for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<std::uint8_t>(from[offset + i]);
}

}  // namespace

struct MinisignVerifier::State {
    crypto_generichash_state blake2b;
};

MinisignKey parse_minisign_key(std::string_view base64_file) {
    const auto file = base64_decode(base64_file);
    if (!file) throw CommandError("the update public key is not valid Base64");
    const auto lines = lines_of(*file);
    // A key file must have exactly two non-blank lines: the untrusted comment and the key line.
    if (lines.size() != 2 || lines[0].rfind(untrusted_prefix, 0) != 0)
        throw CommandError("the update public key is not a minisign public key file");
    const auto key = base64_decode(lines[1]);
    // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id at offset 2 and the public key
    // from offset 10.
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
        throw CommandError("the update public key is not a minisign Ed25519 public key");
    MinisignKey out;
    copy_bytes(out.key_id, *key, 2);
    copy_bytes(out.public_key, *key, 10);
    return out;
}

MinisignSignature parse_minisign_signature(std::string_view base64_file) {
    const auto file = base64_decode(base64_file);
    if (!file) throw CommandError("update signature is not valid Base64");
    const auto lines = lines_of(*file);
    // Exactly four lines are required: the untrusted comment, the signature, the trusted comment,
    // and the global signature over that comment.
    if (lines.size() != 4 || lines[0].rfind(untrusted_prefix, 0) != 0 || lines[2].rfind(trusted_prefix, 0) != 0)
        throw CommandError("update signature is not a minisign signature file");
    const auto sig = base64_decode(lines[1]);
    // The 74 bytes are a 2-byte tag, the key id at offset 2 and a 64-byte signature at offset 10.
    // "ED" marks a signature over the file's BLAKE2b hash; "Ed" marks one over the file itself.
    if (!sig || sig->size() != 74) throw CommandError("update signature has a malformed signature line");
    MinisignSignature out;
    if (sig->compare(0, 2, "ED") == 0)
        out.prehashed = true;
    else if (sig->compare(0, 2, "Ed") != 0)
        throw CommandError("update signature uses an unknown algorithm");
    copy_bytes(out.key_id, *sig, 2);
    copy_bytes(out.signature, *sig, 10);
    out.trusted_comment = lines[2].substr(trusted_prefix.size());
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        throw CommandError("update signature has a malformed trusted comment signature");
    copy_bytes(out.global_signature, *global, 0);
    return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    // minisign prints the id as a little-endian 64-bit number in hex without leading zeros.
    std::string text;
    char byte[3];
    // Walking from the last byte to the first puts the most significant byte first: bytes 34 12 00
    // 00 00 00 00 00 print as 0000000000001234, and trimming the zeros gives 1234.
    for (std::size_t i = id.size(); i-- > 0;) {
        std::snprintf(byte, sizeof byte, "%02X", id[i]);
        text += byte;
    }
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

MinisignVerifier::MinisignVerifier(const MinisignKey& key, const MinisignSignature& signature)
    : key_(key), signature_(signature) {
    init_sodium();
    // The ids are compared before any signature check, so a key mismatch produces a message that
    // names both ids.
    if (key.key_id != signature.key_id)
        throw CommandError("update signature was made with another key (key id " + key_id_text(signature.key_id) +
                           ", expected " + key_id_text(key.key_id) + ")");
    // The global signature covers the file signature bytes followed by the trusted comment, so the
    // comment cannot be altered or attached to another signature.
    std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0)
        throw CommandError("update signature has a forged trusted comment");
    if (signature.prehashed) {
        hash_ = std::make_unique<State>();
        // An unkeyed BLAKE2b with the 64-byte maximum output, the digest that a prehashed
        // signature signs.
        crypto_generichash_init(&hash_->blake2b, nullptr, 0, crypto_generichash_BYTES_MAX);
    }
}

MinisignVerifier::~MinisignVerifier() = default;

// Called any number of times between construction and verify, with the download's bytes in order.
void MinisignVerifier::update(const void* data, std::size_t size) {
    if (hash_)
        crypto_generichash_update(&hash_->blake2b, static_cast<const unsigned char*>(data), size);
    else
        whole_.append(static_cast<const char*>(data), size);
}

// For a prehashed signature the 64-byte digest is what gets verified; otherwise the buffered whole
// download is verified. Finalising the hash here ends its state.
void MinisignVerifier::verify() {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    const unsigned char* message = reinterpret_cast<const unsigned char*>(whole_.data());
    std::size_t length = whole_.size();
    if (hash_) {
        crypto_generichash_final(&hash_->blake2b, digest.data(), digest.size());
        message = digest.data();
        length = digest.size();
    }
    if (crypto_sign_verify_detached(signature_.signature.data(), message, length, key_.public_key.data()) != 0)
        throw CommandError("update signature does not match the download");
}

}  // namespace vexlor
