/*
 * Drives the hub with a fake main loop: emit may be called from any thread, and listeners run when
 * run_pending drains the loop, receiving the event's name and its payload as JSON text. Each test
 * therefore emits first, drains next and only then looks at what its listener collected. The loop
 * is declared before the hub that uses it, so it is destroyed after it.
 */
#include "web_host/event_hub.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "support/fake_main_loop.h"

namespace tindlewick::web_host {
namespace {

using nlohmann::ordered_json;

// Only the order within one thread is promised; how the threads' events interleave is left open.
TEST(EventHub, EventsFromManyThreadsKeepEachThreadsOrder) {
  test_support::FakeMainLoop loop;
  EventHub hub(loop);
  std::vector<std::pair<std::string, std::string>> seen;
  // The vector needs no lock: this callback runs on the main thread, which also reads it after the
  // last drain.
  hub.listen("", [&](const std::string& name, const std::string& json) {
    EXPECT_TRUE(loop.on_main_thread());
    seen.emplace_back(name, json);
  });
  constexpr int kThreads = 6;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&hub, t] {
      for (int i = 0; i < kEach; ++i) hub.emit("audio-level", ordered_json{{"thread", t}, {"seq", i}});
    });
  // The main loop drains while the threads still emit.
  for (int spins = 0; spins < 50; ++spins) loop.run_pending();
  for (auto& th : threads) th.join();
  // No thread can emit any more, so this drain takes whatever the 50 spins left. Without it the
  // count below could fall short of 6 * 500 = 3000.
  loop.run_pending();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  std::map<int, int> next;
  for (const auto& [name, text] : seen) {
    const auto payload = nlohmann::json::parse(text);
    const int thread = payload["thread"];
    // A thread's entry starts at 0 when first looked up, so its numbers must run 0, 1, 2 up to
    // 499. A lost, repeated or swapped event breaks the run.
    EXPECT_EQ(payload["seq"].get<int>(), next[thread]++) << "thread " << thread;
  }
}

TEST(EventHub, PayloadsKeepTheirKeyOrderAndReachNamedAndCatchAllListeners) {
  test_support::FakeMainLoop loop;
  EventHub hub(loop);
  std::vector<std::string> all;
  std::vector<std::string> claims;
  hub.listen("", [&](const std::string& name, const std::string& json) { all.push_back(name + " " + json); });
  hub.listen("deep-link-claim-success",
             [&](const std::string&, const std::string& json) { claims.push_back(json); });
  // ordered_json keeps insertion order, so display_name stays ahead of email in the text compared
  // below.
  hub.emit("deep-link-claim-success", ordered_json{{"display_name", "Ada"}, {"email", nullptr}});
  hub.emit("recording-started", nullptr);
  EXPECT_TRUE(all.empty());  // nothing runs outside the main loop
  loop.run_pending();
  EXPECT_EQ(all, (std::vector<std::string>{R"(deep-link-claim-success {"display_name":"Ada","email":null})",
                                           "recording-started null"}));
  EXPECT_EQ(claims, (std::vector<std::string>{R"({"display_name":"Ada","email":null})"}));
}

TEST(EventHub, NothingIsQueuedForLateListeners) {
  test_support::FakeMainLoop loop;
  EventHub hub(loop);
  hub.emit("gpu-reenabled-after-crash", nullptr);
  loop.run_pending();
  int late = 0;
  // The earlier event was drained with no listener present, so the next drain has nothing to
  // replay.
  const auto id = hub.listen("", [&](const std::string&, const std::string&) { ++late; });
  loop.run_pending();
  EXPECT_EQ(late, 0);
  hub.emit("model-migration-failed", "x");
  loop.run_pending();
  EXPECT_EQ(late, 1);
  // Takes the id listen returned; the same emit as before must then leave the count at 1.
  hub.unlisten(id);
  hub.emit("model-migration-failed", "x");
  loop.run_pending();
  EXPECT_EQ(late, 1);
}

TEST(EventHub, InvalidUtf8InAPayloadStillDelivers) {
  test_support::FakeMainLoop loop;
  EventHub hub(loop);
  std::string got;
  hub.listen("live-partial", [&](const std::string&, const std::string& json) { got = json; });
  // The fourth byte, 0xC3, opens a two-byte UTF-8 sequence that never gets its second byte. The
  // JSON library's default dump throws on that, so the hub has to serialize more leniently; the
  // exact text delivered is left open.
  hub.emit("live-partial", ordered_json{{"committed", std::string("caf\xC3", 4)}});
  loop.run_pending();
  EXPECT_FALSE(got.empty());
}

}  // namespace
}  // namespace tindlewick::web_host
