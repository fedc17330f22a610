#include "discord/matching_form_cache.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace discord::friends {
namespace {

std::atomic<int> forms_computed{0};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases ASCII letters: a form unlike its text, so that a form given for the wrong text
// shows.
void upper_form(std::string_view text, std::string& out) {
  ++forms_computed;
  for (char c : text) out.push_back(upper(c));
}

// The cache appends: what `out` held before stays in front.
std::string form_of(MatchingFormCache& cache, std::string_view text) {
  std::string out = "<";
  cache.append_form(text, out);
  return out;
}

class MatchingFormCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { forms_computed = 0; }
};

TEST_F(MatchingFormCacheTest, GivesEachTextItsOwnFormComputedOnce) {
  MatchingFormCache cache(8, upper_form);
  const std::pair<std::string, std::string> cases[] = {
      {"anna", "<ANNA"}, {"ann", "<ANN"}, {"", "<"}, {"anna ", "<ANNA "}, {"émile", "<éMILE"}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& [text, form] : cases) EXPECT_EQ(form_of(cache, text), form) << text;
  }
  EXPECT_EQ(forms_computed, 5);
}

TEST_F(MatchingFormCacheTest, StaysBoundedAndKeepsTheTextsStillInUse) {
  constexpr std::size_t kGeneration = 4;
  MatchingFormCache cache(kGeneration, upper_form);
  // One name asked for on every keystroke, among a stream of names that each come once (a user
  // whose friends keep changing names).
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(form_of(cache, "stays"), "<STAYS");
    const std::string passing = "name " + std::to_string(i);
    EXPECT_EQ(form_of(cache, passing), "<NAME " + std::to_string(i));
    EXPECT_LE(cache.size(), 2 * kGeneration);
  }
  EXPECT_EQ(forms_computed, 1 + 100);
  // A name gone for a whole generation is forgotten.
  EXPECT_EQ(form_of(cache, "name 0"), "<NAME 0");
  EXPECT_EQ(forms_computed, 1 + 100 + 1);
}

TEST_F(MatchingFormCacheTest, AnswersButDoesNotKeepHugeTexts) {
  MatchingFormCache cache(8, upper_form);
  const std::string huge(MatchingFormCache::kMaxEntryBytes, 'x');
  for (int i = 0; i < 2; ++i) EXPECT_EQ(form_of(cache, huge), "<" + std::string(huge.size(), 'X'));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(forms_computed, 2);
}

TEST_F(MatchingFormCacheTest, ThreadsSharingItEachGetTheRightForms) {
  // Small generations, so that the threads also turn them over while the others read.
  MatchingFormCache cache(16, upper_form);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string text = "friend " + std::to_string((i * (t + 1)) % 40);
        std::string expected = "<";
        for (char c : text) expected.push_back(upper(c));
        if (form_of(cache, text) != expected) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(cache.size(), 2 * 16u);
}

}  // namespace
}  // namespace discord::friends
