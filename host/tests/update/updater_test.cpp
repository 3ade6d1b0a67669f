/*
 * Tests the updater end to end against a local HttpServer and keys made by minisign. The
 * UpdaterTest fixture writes a small old program and points UpdaterSettings at the server. It
 * registers the updater in a HostCore, then calls updater.check and updater.download_and_install
 * through the command table while the test loop runs. Further tests cover a folder the user cannot
 * write and a full restart into the installed program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/host_core.hpp"
#include "platform/process.hpp"
#include "update/staged_executable.hpp"
#include "update/updater.hpp"
#include "support/test_loop.hpp"
#include "update/http_server.hpp"
#include "update/signing.hpp"

namespace vexlor {
namespace {

using test::files_in;
using test::read_file;
using test::write_file;
using Answer = test::HttpServer::Answer;

const std::string old_program = "#!/bin/sh\necho old\n";
// The new program is over 300000 bytes, so its download can come in several pieces. The old one is
// tiny, so reading the file shows which one is installed.
const std::string new_program = "#!/bin/sh\necho new\n# " + std::string(300000, '=') + "\n";

// The windows-x86_64 entry has a different URL and a signature that is not a minisign file. A
// passing install therefore shows that the linux-x86_64 entry, the settings' target, was used.
Json release(const std::string& version, const std::string& url, const std::string& signature) {
    return Json{{"version", version},
                {"notes", "Faster agents.\nFewer bugs."},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{"windows-x86_64", {{"url", "http://127.0.0.1:1/never"}, {"signature", "never"}}},
                  {"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// The host core with the updater registered, pointed at a local server, installing over a
// small program in a folder of the test's own.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        executable = dir / "vexlor";
        // Mode 0751 lets the install test check that the replaced file keeps its permission bits.
        write_file(executable, old_program, 0751);
        settings.endpoint = server.base() + "/";
        settings.public_key = key.public_key();
        settings.current_version = "0.1.1";
        settings.target = "linux-x86_64";
        settings.executable = executable;
        // A zero interval lets Progress events go out as pieces arrive; one test raises it so they
        // coalesce.
        settings.progress_interval = std::chrono::milliseconds(0);
    }

    // Tests that change settings do so before start(), which registers the updater with the
    // settings as they are at that point.
    void start() { register_updater(core.commands(), sink, settings); }

    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        // Puts the package at /package, and a description pointing at it at the path the checks
        // fetch.
        server.set("/package", Answer::text(package));
        server.set("/updates/latest.json", Answer::text(release(version, server.url("/package"), signature).dump()));
    }

    Outcome call(const std::string& name) {
        // Empty arguments and a 30 second limit, longer than the default, to leave room for
        // downloads.
        return test::call_command(core.commands(), loop, name, Json::object(), std::chrono::seconds(30));
    }

    std::vector<Json> progress() const {
        std::vector<Json> out;
        for (const auto& e : sink.events)
            if (e.name == "updater-progress") out.push_back(e.payload);
        return out;
    }

    test::TempDir dir;
    std::string executable;
    test::SigningKey key;
    test::HttpServer server;
    UpdaterSettings settings;
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    // core is declared last, so it is destroyed first, before the loop and sink it was built with.
    HostCore core{loop, sink};
};

TEST_F(UpdaterTest, NothingNewerAnswersNull) {
    start();
    // 0.1.1 equals the current version and 0.1.0 is older. 0.1.1-rc.2 ranks below 0.1.1 as a
    // prerelease, and 0.1.1+build.5 ties with it, so none of them is newer.
    for (const char* version : {"0.1.1", "0.1.0", "0.1.1-rc.2", "0.1.1+build.5"}) {
        // No download entry is needed for a release that is not offered.
        server.set("/updates/latest.json",
                   Answer::text(Json{{"version", version}, {"platforms", Json::object()}}.dump()));
        Outcome o = call("updater.check");
        ASSERT_TRUE(o.ok) << version << ": " << o.error;
        EXPECT_TRUE(o.value.is_null()) << version;
    }
}

TEST_F(UpdaterTest, NewerReleaseDownloadsWithProgressAndReplacesTheExecutable) {
    start();
    // The description sits behind a redirect, as a release host often puts it.
    publish("0.2.0-beta.1", new_program, key.signature(new_program));
    server.set("/releases/latest.json",
               Answer::text(release("0.2.0-beta.1", server.url("/package"), key.signature(new_program)).dump()));
    // The fetched path answers 302 to /releases/latest.json, so the check succeeds only by
    // following the redirect.
    server.set("/updates/latest.json", Answer::redirect(server.url("/releases/latest.json")));

    Outcome found = call("updater.check");
    ASSERT_TRUE(found.ok) << found.error;
    // notes comes back as body and pub_date as date, beside the running version.
    EXPECT_EQ(found.value.dump(), Json({{"version", "0.2.0-beta.1"},
                                        {"current_version", "0.1.1"},
                                        {"body", "Faster agents.\nFewer bugs."},
                                        {"date", "2026-12-01T10:00:00Z"}})
                                      .dump());

    // The user agreed to the version shown; another one is not installed in its name.
    Outcome other = test::call_command(core.commands(), loop, "updater.download_and_install",
                                       Json{{"version", "0.2.0"}}, std::chrono::seconds(30));
    // A version argument that differs from the one last offered is refused before any download.
    EXPECT_EQ(other.error, "version 0.2.0-beta.1 is offered now, not 0.2.0: check again");
    EXPECT_EQ(read_file(executable), old_program);

    Outcome installed = test::call_command(core.commands(), loop, "updater.download_and_install",
                                           Json{{"version", "0.2.0-beta.1"}}, std::chrono::seconds(30));
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_TRUE(installed.value.is_null());

    const auto events = progress();
    // At least Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().dump(),
              R"({"event":"Started","content_length":)" + std::to_string(new_program.size()) + "}");
    EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
    std::uint64_t received = 0;
    // Every event between the first and the last must be Progress, and their chunk_length values
    // must add up to the whole package size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress") << events[i].dump();
        received += events[i]["chunk_length"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, new_program.size());

    EXPECT_EQ(read_file(executable), new_program);
    struct stat st {};
    ASSERT_EQ(::stat(executable.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, which must still
    // read 0751 after the swap.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"vexlor"});

    // Installed but not yet running: it is not offered again, a later release is.
    Outcome again = call("updater.check");
    ASSERT_TRUE(again.ok) << again.error;
    // The installed 0.2.0-beta.1 is not offered again, even though current_version still says
    // 0.1.1. Then 0.2.0, which ranks above it, is offered.
    EXPECT_TRUE(again.value.is_null()) << again.value.dump();
    publish("0.2.0", new_program, key.signature(new_program));
    Outcome later = call("updater.check");
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(later.value["version"], "0.2.0");
    EXPECT_EQ(later.value["current_version"], "0.1.1");
}

TEST_F(UpdaterTest, ProgressIsCoalescedAndUnknownLengthIsNull) {
    // With a one hour interval every piece falls in the same window, so the whole body is reported
    // by one Progress event.
    settings.progress_interval = std::chrono::hours(1);
    start();
    publish("0.2.0", new_program, key.signature(new_program));
    // A chunked answer has no Content-Length, so Started carries content_length null.
    server.set("/package", Answer::chunked_body(new_program));
    ASSERT_TRUE(call("updater.check").ok);
    Outcome installed = call("updater.download_and_install");
    ASSERT_TRUE(installed.ok) << installed.error;
    // The whole body in one Progress event, however many pieces it came in.
    std::vector<std::string> dumps;
    for (const auto& e : progress()) dumps.push_back(e.dump());
    EXPECT_EQ(dumps, (std::vector<std::string>{
                         R"({"event":"Started","content_length":null})",
                         R"({"event":"Progress","chunk_length":)" + std::to_string(new_program.size()) + "}",
                         R"({"event":"Finished"})"}));
    EXPECT_EQ(read_file(executable), new_program);
}

TEST_F(UpdaterTest, UnverifiableDownloadsLeaveTheOldExecutableUntouched) {
    test::SigningKey other;
    std::string tampered = new_program;
    // Index 20 is the space after the third line's #, so the tampered package differs by one byte.
    tampered[20] = '#';
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        {"tampered package", tampered, key.signature(new_program), "update signature does not match the download"},
        {"tampered plain-form package", tampered, key.signature(new_program, true),
         "update signature does not match the download"},
        {"another key", new_program, other.signature(new_program), "update signature was made with another key"},
        {"no signature", new_program, "", "update signature is not a minisign signature file"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish("0.2.0", c.package, c.signature);
        ASSERT_TRUE(call("updater.check").ok);
        Outcome o = call("updater.download_and_install");
        EXPECT_FALSE(o.ok);
        // Only the start of the message is compared; the another-key message goes on with the key
        // ids.
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
        EXPECT_EQ(read_file(executable), old_program);
        // A refused download must leave no partial file in the folder.
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"vexlor"});
    }
}

TEST_F(UpdaterTest, BrokenDescriptionsAndServersAreErrorsOfTheCall) {
    // A short check limit lets the Answer::never case end in a timeout within half a second.
    settings.check_time_limit = std::chrono::milliseconds(500);
    start();
    const std::string sig = key.signature(new_program);
    struct Case {
        Answer answer;
        std::string error;  // the start of it
    };
    const Case cases[] = {
        {Answer::text("<html>"), "update description is not valid JSON: "},
        {Answer::text("[1]"), "update description is not a JSON object"},
        {Answer::text(R"({"platforms":{}})"), "update description has no \"version\" text"},
        {Answer::text(R"({"version":"soon","platforms":{}})"), "update description has an invalid version \"soon\""},
        {Answer::text(R"({"version":"0.2.0"})"), "update description has no \"platforms\" object"},
        {Answer::text(R"({"version":"0.2.0","notes":5,"platforms":{}})"),
         "update description has a \"notes\" that is not text"},
        {Answer::text(R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})"),
         "update 0.2.0 has no download for linux-x86_64"},
        {Answer::text(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"x"}}})"),
         "update description's linux-x86_64 entry has no \"url\" text"},
        {Answer::text(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"x"}}})"),
         "update description's linux-x86_64 entry has no \"signature\" text"},
        {Answer::text("gone", 404), "update check failed: the server answered HTTP 404"},
        {Answer::text(std::string(2 * 1024 * 1024, ' ')),
         "update check failed: the answer is larger than 1048576 bytes"},
        {Answer::redirect("/updates/latest.json"), "update check failed: Maximum (5) redirects followed"},
        {Answer::redirect("file:///etc/passwd"), "update check failed: Protocol \"file\" not supported"},
        {Answer::never(), "update check failed: Operation timed out"},
    };
    for (const Case& c : cases) {
        server.set("/updates/latest.json", c.answer);
        Outcome o = call("updater.check");
        EXPECT_FALSE(o.ok) << c.error;
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
    }
}

TEST_F(UpdaterTest, SettingsThatCannotWorkFailClearly) {
    // Builds a standalone Updater with its own loop and sink and calls check() directly. It
    // returns the exception text, or "no error".
    auto check_with = [&](UpdaterSettings s) {
        test::TestLoop l;
        test::RecordingSink events{l};
        Updater updater(std::move(s), events);
        try {
            updater.check();
            return std::string("no error");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    UpdaterSettings s = settings;
    s.endpoint.clear();
    EXPECT_EQ(check_with(s), "updates are not set up: this build has no update endpoint");
    s = settings;
    s.public_key.clear();
    EXPECT_EQ(check_with(s), "updates are not set up: this build has no update public key");

    // Nothing listens on the port of a socket just closed.
    s = settings;
    {
        test::HttpServer gone;
        // Only base() is kept; the server is gone before check_with runs.
        s.endpoint = gone.base();
    }
    const std::string error = check_with(s);
    EXPECT_EQ(error.rfind("update check failed: ", 0), 0u) << error;
    // "onnect" matches both connect and Connect in the failure text.
    EXPECT_NE(error.find("onnect"), std::string::npos) << error;

    // The install itself, when nothing newer is there.
    server.set("/updates/latest.json", Answer::text(Json{{"version", "0.1.1"}, {"platforms", Json::object()}}.dump()));
    start();
    // The description names the current version 0.1.1, so the install finds nothing newer and
    // refuses.
    Outcome o = call("updater.download_and_install");
    EXPECT_EQ(o.error, "no update is available");
}

TEST(StagedExecutable, AFolderThisUserCannotWriteSaysToUseThePackageManager) {
    test::TempDir dir;
    const std::string folder = dir / "bin";
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    const std::string target = folder + "/vexlor";
    // Root writes anywhere: try as nobody in a child process.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The child drops to uid 65534 only when running as root, and exits with 3 if that fails.
        // That leaves the pipe empty and fails the check below.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        std::string text = "no error";
        try {
            // Constructing StagedExecutable for a file in that folder is expected to throw; its
            // message goes back through the pipe.
            StagedExecutable staged(target);
        } catch (const std::exception& e) {
            text = e.what();
        }
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    // read returns 0 once the child exits and its write end closes, which ends the loop.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(text.rfind("this copy of Vexlor cannot update itself (" + folder + " is not writable: ", 0), 0u) << text;
    EXPECT_NE(text.find("update it through your package manager"), std::string::npos) << text;
    ::chmod(folder.c_str(), 0755);
}

// The whole path in a program of its own: a copy of the probe is "the executable"; it finds the
// update through the environment's settings, installs it over itself and restarts into it.
TEST(Restart, TheInstalledProgramStartsWithTheSameArguments) {
    test::TempDir dir;
    test::SigningKey key;
    test::HttpServer server;
    const std::string app = dir / "vexlor";
    // Copies the program at RESTART_PROBE so the copy can be overwritten by the install.
    std::filesystem::copy_file(RESTART_PROBE, app);
    ::chmod(app.c_str(), 0755);
    // The new program prints its arguments, so the last output line shows what the restart passed
    // on.
    const std::string next = "#!/bin/sh\necho \"restarted with $*\"\n";
    server.set("/package", Answer::text(next));
    server.set("/updates/latest.json",
               Answer::text(release("9.0.0", server.url("/package"), key.signature(next)).dump()));

    ::setenv("VEXLOR_UPDATE_ENDPOINT", server.base().c_str(), 1);
    ::setenv("VEXLOR_UPDATE_PUBKEY", key.public_key().c_str(), 1);
    ProcessRequest request;
    request.program = app;
    request.args = {"--serve", "--port", "0"};
    request.time_limit = std::chrono::seconds(60);
    ProcessResult result = run_process(request);
    ::unsetenv("VEXLOR_UPDATE_ENDPOINT");
    ::unsetenv("VEXLOR_UPDATE_PUBKEY");

    ASSERT_TRUE(result.started) << result.start_error;
    // Exit 0 and the last line come from the new script. The probe itself returns 1 on failure,
    // and 2 when restart_in_place returns.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "found 9.0.0\n"
              "updater-progress Started\n"
              "updater-progress Progress\n"
              "updater-progress Finished\n"
              "installed\n"
              "restarted with --serve --port 0\n");
    EXPECT_EQ(read_file(app), next);
}

}  // namespace
}  // namespace vexlor
