#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/locator.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace vexlor::test {

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made by the real minisign for this test, unencrypted.
class SigningKey {
public:
    SigningKey() {
        auto minisign = locate("minisign");
        if (!minisign) {
            ADD_FAILURE() << "minisign is not installed";
            return;
        }
        program_ = *minisign;
        run({"-G", "-W", "-p", dir_ / "key.pub", "-s", dir_ / "key.sec"});
    }

    // The public key as the build setting carries it: Base64 of the .pub file.
    std::string public_key() const { return base64(public_key_file()); }
    std::string public_key_file() const { return read_file(dir_ / "key.pub"); }

    // The .minisig text for these bytes; legacy makes the plain form instead of the prehashed one.
    std::string signature_file(const std::string& bytes, bool legacy = false,
                               const std::string& trusted_comment = "vexlor test") const {
        write_file(dir_ / "payload", bytes);
        std::vector<std::string> args{
            "-S", "-s", dir_ / "key.sec", "-m", dir_ / "payload", "-x", dir_ / "payload.sig", "-t", trusted_comment};
        if (legacy) args.push_back("-l");
        run(args);
        return read_file(dir_ / "payload.sig");
    }
    // As a release description carries it.
    std::string signature(const std::string& bytes, bool legacy = false) const {
        return base64(signature_file(bytes, legacy));
    }

private:
    void run(const std::vector<std::string>& args) const {
        ProcessRequest request;
        request.program = program_;
        request.args = args;
        request.time_limit = std::chrono::seconds(20);
        ProcessResult result = run_process(request);
        ASSERT_TRUE(result.started) << result.start_error;
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    TempDir dir_;
    std::string program_;
};

}  // namespace vexlor::test
