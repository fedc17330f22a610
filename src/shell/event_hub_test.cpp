// The event hub on the main context, without windows: what the pages would be handed.
#include "shell/event_hub.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

using nlohmann::json;

// Every batch the hub hands over, as the array of [event, payload] entries a page parses.
struct Recorder {
  std::vector<std::string> batches;
  json entries = json::array();

  void record(const std::string& batch) {
    batches.push_back(batch);
    for (json& entry : json::parse("[" + batch + "]")) entries.push_back(std::move(entry));
  }
};

// Runs the main context until `done` holds; the limit only keeps a broken hub from hanging. Once
// the last posted event has been handed over, the hub has nothing queued on the context.
template <typename Done>
bool drain_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::yield();
  }
  return done();
}

TEST(EventHubTest, ABurstFromAnotherThreadArrivesWholeAndInPostingOrderOverSeveralBatches) {
  constexpr int kEvents = 3000;
  // Quotes, a backslash, a line separator and non-ASCII text: all of it must arrive as it was.
  const std::string text = std::string(160, 'x') + "\"\\\u2028Envoi vers Tolvane Drop…";
  auto event_of = [](int n) {
    return n % 3 == 0 ? "discord://presence-updated" : "upload-progress";
  };
  auto payload_of = [&](int n) { return json{{"n", n}, {"text", text}}; };

  Recorder recorder;
  EventHub hub([&](const std::string& batch) { recorder.record(batch); });
  std::thread poster([&] {
    for (int n = 0; n < kEvents; ++n) {
      hub.post(event_of(n), payload_of(n).dump());
    }
  });
  // The main context hands batches over while the poster is still filling later ones.
  ASSERT_TRUE(drain_until([&] { return recorder.entries.size() >= kEvents; }));
  poster.join();

  ASSERT_EQ(recorder.entries.size(), static_cast<size_t>(kEvents));
  for (int n = 0; n < kEvents; ++n) {
    ASSERT_EQ(recorder.entries[n], json::array({event_of(n), payload_of(n)})) << "entry " << n;
  }
  EXPECT_GT(recorder.batches.size(), 2u);
  for (const std::string& batch : recorder.batches) EXPECT_LE(batch.size(), EventHub::kBatchBytes);
}

TEST(EventHubTest, APayloadLargerThanABatchTravelsAloneBetweenItsNeighbours) {
  const json large = {{"text", std::string(EventHub::kBatchBytes, 'y')}};
  Recorder recorder;
  EventHub hub([&](const std::string& batch) { recorder.record(batch); });
  hub.post("upload-progress", R"({"n":1})");
  hub.post("upload-progress", large.dump());
  hub.post("upload-progress", R"({"n":3})");
  ASSERT_TRUE(drain_until([&] { return recorder.entries.size() >= 3; }));

  EXPECT_EQ(recorder.batches.size(), 3u);
  EXPECT_EQ(recorder.entries, json::array({json::array({"upload-progress", {{"n", 1}}}),
                                           json::array({"upload-progress", large}),
                                           json::array({"upload-progress", {{"n", 3}}})}));
}

TEST(EventHubTest, APayloadThatIsNotOneJsonValueIsDroppedAloneFromItsBatch) {
  Recorder recorder;
  EventHub hub([&](const std::string& batch) { recorder.record(batch); });
  hub.post("upload-progress", R"({"n":1})");
  hub.post("upload-progress", R"({"n":)");
  // A strict JSON check reads the NUL as the end of the text.
  hub.post("upload-progress", std::string_view("{\"n\":2}\0{", 9));
  hub.post("upload-progress", R"({"n":3})");
  ASSERT_TRUE(drain_until([&] { return !recorder.batches.empty(); }));

  EXPECT_EQ(recorder.batches.size(), 1u);
  EXPECT_EQ(recorder.entries, json::array({json::array({"upload-progress", {{"n", 1}}}),
                                           json::array({"upload-progress", {{"n", 3}}})}));
}

}  // namespace
}  // namespace shell
