/*
 * Tests the minisign verifier against keys and signatures made by the real minisign tool. It
 * covers both signature forms, changed payloads and trusted comments, signatures from another key,
 * key id text, and malformed keys or signatures. verify() feeds each payload in two updates, so
 * every case also exercises incremental checking.
 */
#include <gtest/gtest.h>

#include "bridge/command_table.hpp"
#include "update/minisign.hpp"
#include "update/signing.hpp"

namespace vexlor {
namespace {

using test::base64;

// Returns "ok" or the CommandError's text, so each case compares one string.
std::string verify(const std::string& key, const std::string& signature, const std::string& bytes) {
    try {
        MinisignVerifier verifier(parse_minisign_key(key), parse_minisign_signature(signature));
        // In two pieces, as a download arrives.
        verifier.update(bytes.data(), bytes.size() / 2);
        // The second piece takes the remainder, so odd sizes are covered: 7 bytes split as 3 then
        // 4.
        verifier.update(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        verifier.verify();
        return "ok";
    } catch (const CommandError& e) {
        return e.what();
    }
}

TEST(Minisign, AcceptsBothFormsAndRefusesChangedBytesOrComments) {
    test::SigningKey key;
    const std::string payload = "#!/bin/sh\necho new\n" + std::string(100000, 'x');
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "plain" : "prehashed");
        const std::string file = key.signature_file(payload, legacy);
        EXPECT_EQ(verify(key.public_key(), base64(file), payload), "ok");
        // The parsed prehashed flag must be the opposite of legacy.
        EXPECT_EQ(parse_minisign_signature(base64(file)).prehashed, !legacy);

        std::string changed = payload;
        // Flipping the lowest bit of the middle byte, or appending one byte below, must each fail
        // the check.
        changed[payload.size() / 2] ^= 1;
        EXPECT_EQ(verify(key.public_key(), base64(file), changed), "update signature does not match the download");
        EXPECT_EQ(verify(key.public_key(), base64(file), payload + "!"),
                  "update signature does not match the download");

        // A trusted comment edited after signing.
        std::string forged = file;
        // The 28 replaced characters are exactly "trusted comment: vexlor test" (17 plus 11), so
        // only the letter case changes and the line length stays the same.
        forged.replace(forged.find("trusted comment: vexlor test"), 28, "trusted comment: vexlor TEST");
        EXPECT_EQ(verify(key.public_key(), base64(forged), payload), "update signature has a forged trusted comment");
    }
}

TEST(Minisign, NamesTheKeysWhenAnotherKeySigned) {
    test::SigningKey ours, theirs;
    const std::string payload = "payload";
    // The payload is signed by theirs but checked against our public key.
    const std::string error = verify(ours.public_key(), theirs.signature(payload), payload);
    const std::string our_id = key_id_text(parse_minisign_key(ours.public_key()).key_id);
    const std::string their_id = key_id_text(parse_minisign_signature(theirs.signature(payload)).key_id);
    // The message gives the signer's id first and the expected id second.
    EXPECT_EQ(error, "update signature was made with another key (key id " + their_id + ", expected " + our_id + ")");
    // The id is printed the way minisign prints it in the key file's comment.
    EXPECT_NE(ours.public_key_file().find("minisign public key " + our_id), std::string::npos);
}

TEST(Minisign, KeyIdsReadAsMinisignPrintsThem) {
    // Little-endian bytes, printed as one hex number without leading zeros.
    EXPECT_EQ(key_id_text({0x89, 0x39, 0x00, 0x09, 0x80, 0x22, 0xD6, 0xFF}), "FFD6228009003989");
    EXPECT_EQ(key_id_text({0x89, 0x39, 0x00, 0x09, 0x80, 0x22, 0xD6, 0x0F}), "FD6228009003989");
    EXPECT_EQ(key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
    EXPECT_EQ(key_id_text({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
    test::SigningKey key;
    const std::string good_sig = key.signature_file("x");
    const std::string good_pub_b64 = key.public_key();
    // Keeps the first line with its newline and drops the rest of the file.
    auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n') + 1); };
    struct Case {
        std::string key, signature, error;
    };
    // Each case spoils one part of the key or the signature while the other stays good. In the
    // last case, rfind from size-2 skips the closing newline and finds the one before the final
    // line, so that line is replaced by AAAA.
    const Case cases[] = {
        {"not base64!", base64(good_sig), "the update public key is not valid Base64"},
        {base64("just one line\n"), base64(good_sig), "the update public key is not a minisign public key file"},
        {base64("untrusted comment: k\nRWQAAAA=\n"), base64(good_sig),
         "the update public key is not a minisign Ed25519 public key"},
        {good_pub_b64, "%%%", "update signature is not valid Base64"},
        {good_pub_b64, base64(first_line(good_sig)), "update signature is not a minisign signature file"},
        {good_pub_b64, base64("untrusted comment: s\nRWQAAAA=\ntrusted comment: t\nAAAA\n"),
         "update signature has a malformed signature line"},
        {good_pub_b64, base64(good_sig.substr(0, good_sig.rfind('\n', good_sig.size() - 2) + 1) + "AAAA\n"),
         "update signature has a malformed trusted comment signature"},
    };
    // Every case verifies "x", the bytes good_sig was made for, so only the spoiled part can fail.
    for (const Case& c : cases) EXPECT_EQ(verify(c.key, c.signature, "x"), c.error) << c.error;

    // Windows line ends and surrounding white space are the same file.
    std::string crlf;
    for (char ch : good_sig) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // The key gains a leading space and a trailing newline, and the signature uses CRLF line ends;
    // both must still verify.
    EXPECT_EQ(verify(" " + good_pub_b64 + "\n", base64(crlf), "x"), "ok");
}

}  // namespace
}  // namespace vexlor
