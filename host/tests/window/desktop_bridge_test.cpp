/*
 * Tests the glue between the program's page and the desktop. It covers which addresses count as
 * the app's own origin, which links may leave the program and the bootstrap script that carries
 * the run key. It also covers batching events into one delivery script, posting work onto a GLib
 * loop from other threads and, in window builds, the checks on notification texts. The batch and
 * loop tests run several threads at once and check both counts and each thread's order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "window/desktop_bridge.hpp"
#include "window/glib_loop.hpp"
#ifdef VEXLOR_WINDOW
#include "bridge/command_table.hpp"
#include "window/notifications_gtk.hpp"
#endif

namespace vexlor {
namespace {

// Scheme and host are compared without regard to case, but the host must be exactly app. A longer
// host, a port, user info, another host or another scheme is refused, and so is empty text.
TEST(DesktopBridge, OnlyTheAppOriginIsHome) {
    const std::pair<const char*, bool> cases[] = {
        {"vexlor://app/", true},
        {"vexlor://app/assets/index.js?x=1#/settings", true},
        {"VEXLOR://APP/index.html", true},
        {"vexlor://app.evil.com/", false},
        {"vexlor://app:81/", false},
        {"vexlor://user@app/", false},
        {"vexlor://other/", false},
        {"https://app/", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& [uri, home] : cases) EXPECT_EQ(is_app_uri(uri), home) << uri;
}

// No value means the link is allowed. A refused scheme is named with its colon, and text without a
// scheme is quoted back after "not a link: ".
TEST(DesktopBridge, OnlyWebMailAndPhoneLinksLeaveTheProgram) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/a?b", nullptr},
        {"http://example.com", nullptr},
        {"HTTPS://example.com", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"tel:+4912345", nullptr},
        {"file:///etc/passwd", "only http, https, mailto and tel links can be opened, not file:"},
        {"javascript:alert(1)", "only http, https, mailto and tel links can be opened, not javascript:"},
        {"vexlor://app/", "only http, https, mailto and tel links can be opened, not vexlor:"},
        {"/relative/path", "not a link: /relative/path"},
        {"", "not a link: "},
    };
    for (const auto& [url, refusal] : cases) {
        auto got = external_link_refusal(url);
        // value_or turns an unexpectedly allowed link into a readable mismatch. In the other
        // branch gtest streams *got only when the check fails, which is only when a value exists.
        if (refusal)
            EXPECT_EQ(got.value_or("(allowed)"), refusal) << url;
        else
            EXPECT_FALSE(got.has_value()) << url << ": " << *got;
    }
}

// The key holds a double quote and a closing script tag. The quote must come out backslash-escaped
// in the JavaScript string literal, so the key cannot end the literal early.
TEST(DesktopBridge, BootstrapCarriesTheKeyAsAStringLiteral) {
    const std::string script = bridge_bootstrap_script("k\"ey</script>");
    EXPECT_NE(script.find(R"(const key = "k\"ey</script>";)"), std::string::npos) << script;
    EXPECT_NE(script.find("window.confirm"), std::string::npos);
    EXPECT_NE(script.find("window.alert"), std::string::npos);
}

// The JSON array inside a delivery script.
Json batch_of(const std::string& script) {
    // A delivery script is this prefix, one JSON array and ");". rfind at position 0 checks the
    // prefix, and the text between the prefix and the last two characters is parsed.
    const std::string head = "window.__vexlor && window.__vexlor.receive(";
    EXPECT_EQ(script.rfind(head, 0), 0u) << script;
    EXPECT_EQ(script.substr(script.size() - 2), ");");
    return Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

// add returns true only for the event that makes an empty batch non-empty, so 4 × 500 concurrent
// adds must yield exactly one flush request. Each payload carries its thread number and sequence
// number, and next[t] checks that every thread's events keep the order in which they were added.
TEST(DesktopBridge, EventBatchKeepsEachThreadsOrderAndAsksForOneFlush) {
    EventBatch batch;
    EXPECT_TRUE(batch.take_script().empty());
    constexpr int threads = 4, per_thread = 500;
    std::atomic<int> flushes{0};
    std::vector<std::thread> pumps;
    for (int t = 0; t < threads; ++t)
        pumps.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                if (batch.add("pty-data", Json{{"id", std::to_string(t)}, {"data", std::to_string(i)}})) ++flushes;
        });
    for (auto& p : pumps) p.join();
    EXPECT_EQ(flushes.load(), 1);

    const Json items = batch_of(batch.take_script());
    ASSERT_EQ(items.size(), static_cast<std::size_t>(threads * per_thread));
    std::vector<int> next(threads, 0);
    for (const Json& item : items) {
        ASSERT_EQ(item["event"], "pty-data");
        const int t = std::stoi(item["payload"]["id"].get<std::string>());
        EXPECT_EQ(item["payload"]["data"], std::to_string(next[t]++));
    }
    // Taken means empty: the next event starts a new batch.
    EXPECT_TRUE(batch.take_script().empty());
    // The take emptied the batch, so add again asks for a flush.
    EXPECT_TRUE(batch.add("pty-exit", Json{{"id", "a"}, {"code", 0}}));
}

// The stray 0xFF byte becomes U+FFFD. The closing tag and U+2028 come back unchanged once the
// script's JSON is parsed, whatever escaping the script uses.
TEST(DesktopBridge, EventBatchSurvivesTextThatIsNotUtf8OrEndsAScript) {
    EventBatch batch;
    batch.add("pty-data", Json{{"id", "x"}, {"data", std::string("\xff</script>\u2028")}});
    const Json items = batch_of(batch.take_script());
    EXPECT_EQ(items[0]["payload"]["data"], "\xEF\xBF\xBD</script>\u2028");
}

// Three threads post 300 callbacks each while this thread runs the loop. Every callback must run
// here, in the order its poster sent it. The callback that brings done to 900 calls quit so that
// run returns, and the posters are joined only after that.
TEST(GLibMainLoop, RunsPostsFromEveryThreadInOrderOnItsOwnThread) {
    GLibMainLoop loop;
    constexpr int threads = 3, per_thread = 300;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> done{0};
    const auto main_thread = std::this_thread::get_id();
    bool all_on_main = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                loop.post([&, t, i] {
                    all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
                    seen[t].push_back(i);
                    if (++done == threads * per_thread) loop.quit();
                });
        });
    loop.run();
    for (auto& p : posters) p.join();
    EXPECT_TRUE(all_on_main);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) EXPECT_EQ(s[i], i);
    }
}

#ifdef VEXLOR_WINDOW
// Texts the page sends are checked before anything reaches the session bus: GNotification takes
// only UTF-8, and a notification without its agent could not take the user anywhere.
TEST(DesktopNotifier, RefusesBadTextsBeforeRegistering) {
    DesktopNotifier notifier([](const std::string&) {});
    const std::string bad = "caf\xe9";
    struct Case {
        std::string title, body, agent, error;
    };
    // A lone 0xE9 byte is not valid UTF-8. An empty agent and a non-UTF-8 agent get the same
    // message.
    for (const Case& c : std::initializer_list<Case>{
             {bad, "b", "a1", "the notification's title is not UTF-8 text"},
             {"t", bad, "a1", "the notification's text is not UTF-8 text"},
             {"t", "b", "", "a notification needs the agent it is about"},
             {"t", "b", bad, "a notification needs the agent it is about"},
         }) {
        // If show returns normally, that counts as a failure, and the thrown message must match
        // exactly.
        try {
            notifier.show(c.title, c.body, c.agent);
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const CommandError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}
#endif

}  // namespace
}  // namespace vexlor
