/*
 * Sends callbacks through CallbackAdapter objects into the process's single queue and compares
 * what was delivered, and in which order, with the texts gathered in events. An adapter call posts
 * an entry, Discord_RunCallbacks delivers it, and a free function whose last holder has gone shows
 * up one run later. Because the queue outlives each test, the fixture empties it before and after.
 * The two tests that change the process for good, by turning on free threading or shutting the
 * queue down, run in child processes and report through their exit codes.
 */
#include "public/pending_callbacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "public/callback_adapter.h"

namespace discord::cvelmora {
namespace {

// What the callbacks and free functions of one test saw, in order.
std::vector<std::string> events;

// Needs no lock: in the queued tests callbacks run on the thread that calls Discord_RunCallbacks,
// which is also the one reading events.
void Note(std::string what) { events.push_back(std::move(what)); }

void OnStatus(int32_t status, int32_t error, int32_t detail, void* userData) {
  Note(std::string(static_cast<const char*>(userData)) + " status " + std::to_string(status) + "/" +
       std::to_string(error) + "/" + std::to_string(detail));
}
void OnUser(uint64_t id, void* userData) {
  Note(std::string(static_cast<const char*>(userData)) + " user " + std::to_string(id));
}
// The receiver owns both arguments, and the error text fetched here is a third allocation. The
// note is put together first because Discord_Free wipes the texts.
void OnResult(Discord_ClientResult* result, Discord_String text, void* userData) {
  Discord_String error{};
  Discord_ClientResult_Error(result, &error);
  Note(std::string(static_cast<const char*>(userData)) + " result " +
       std::string(reinterpret_cast<char*>(error.ptr), error.size) + " " +
       std::string(reinterpret_cast<char*>(text.ptr), text.size));
  Discord_Free(error.ptr);
  Discord_Free(text.ptr);
  Discord_ClientResult_Drop(result);
}
void FreeUserData(void* userData) {
  Note(std::string("free ") + static_cast<const char*>(userData));
}

using StatusAdapter = CallbackAdapter<int32_t, int32_t, int32_t>;
using UserAdapter = CallbackAdapter<uint64_t>;
using ResultAdapter = CallbackAdapter<Discord_ClientResult*, Discord_String>;

// User data travels as void*, so these arrays are not const. Static storage keeps them readable
// for free functions that run after a test's locals are gone.
char kA[] = "a";
char kB[] = "b";

class PendingCallbacksTest : public ::testing::Test {
 protected:
  // Resetting drops leftovers without running them, so clearing events afterwards leaves an empty
  // record to start from.
  void SetUp() override {
    Discord_ResetCallbacks();
    events.clear();
  }
  // The test's local adapters are gone by now, and their last holders may have queued free
  // functions. Those are dropped here so they do not reach the next test.
  void TearDown() override { Discord_ResetCallbacks(); }
};

// At the end of the inner block the adapters are gone and the three queued entries hold the
// remaining holder copies. The run releases them from the back: the user entry gives up b, then
// the two status entries give up a, so free b is queued before free a.
TEST_F(PendingCallbacksTest, CallbacksRunInOrderOnlyInsideRunCallbacks) {
  Discord_RunCallbacks();  // an empty queue: nothing happens
  {
    StatusAdapter status(&OnStatus, UserDataHolder(kA, &FreeUserData));
    UserAdapter user(&OnUser, UserDataHolder(kB, &FreeUserData));
    status(1, 0, 0);
    status(0, 2, 4004);
    user(uint64_t{42});
  }
  // Posting alone delivers nothing, even after the adapters have been destroyed.
  EXPECT_TRUE(events.empty());
  Discord_RunCallbacks();
  EXPECT_EQ(events, (std::vector<std::string>{"a status 1/0/0", "a status 0/2/4004", "b user 42"}));
  // The free functions follow in a later call, the last holder released first.
  Discord_RunCallbacks();
  EXPECT_EQ(events, (std::vector<std::string>{"a status 1/0/0", "a status 0/2/4004", "b user 42",
                                              "free b", "free a"}));
}

// The receiver gets copies converted to the C records, which OnResult releases itself.
TEST_F(PendingCallbacksTest, ResultsAndTextsBelongToTheReceiver) {
  ResultAdapter adapter(&OnResult, UserDataHolder(kA, nullptr));
  ClientResult result;
  result.error = "refused";
  adapter(result, std::string("detail"));
  Discord_RunCallbacks();
  EXPECT_EQ(events, std::vector<std::string>{"a result refused detail"});
}

TEST_F(PendingCallbacksTest, ACallbackProducedDuringARunWaitsForTheNextRun) {
  // Static, so that the lambda can reach it without a capture; a lambda with captures would not
  // convert to a plain function pointer.
  static StatusAdapter* inner = nullptr;
  StatusAdapter nested(&OnStatus, UserDataHolder(kB, nullptr));
  inner = &nested;
  UserAdapter outer(
      [](uint64_t id, void*) {
        Note("outer " + std::to_string(id));
        (*inner)(3, 0, 0);
        Discord_RunCallbacks();  // from inside a callback: refused, runs nothing
      },
      UserDataHolder());
  outer(uint64_t{7});
  Discord_RunCallbacks();
  // The run had already swapped its entries out, so the nested status went into the fresh pending
  // list. The inner Discord_RunCallbacks found a runner active and returned.
  EXPECT_EQ(events, std::vector<std::string>{"outer 7"});
  Discord_RunCallbacks();
  EXPECT_EQ(events, (std::vector<std::string>{"outer 7", "b status 3/0/0"}));
}

TEST_F(PendingCallbacksTest, ReplacedCallbackFreesAfterItsQueuedCallbacks) {
  auto first = std::make_unique<StatusAdapter>(&OnStatus, UserDataHolder(kA, &FreeUserData));
  (*first)(1, 0, 0);
  // The queued entry still holds a copy of the holder, so destroying the adapter does not yet
  // queue free a.
  first.reset();  // the library lets go of the replaced callback
  StatusAdapter second(&OnStatus, UserDataHolder(kB, &FreeUserData));
  second(2, 0, 0);
  Discord_RunCallbacks();
  EXPECT_EQ(events, (std::vector<std::string>{"a status 1/0/0", "b status 2/0/0"}));
  Discord_RunCallbacks();
  // The first run released the last copy for a, and this run frees it. There is no free b, because
  // second is still alive and keeps its holder.
  EXPECT_EQ(events, (std::vector<std::string>{"a status 1/0/0", "b status 2/0/0", "free a"}));
}

TEST_F(PendingCallbacksTest, ResetDropsQueuedCallbacksAndTheirFreeFunctionsForGood) {
  auto status = std::make_unique<StatusAdapter>(&OnStatus, UserDataHolder(kA, &FreeUserData));
  auto result = std::make_unique<ResultAdapter>(&OnResult, UserDataHolder(kB, &FreeUserData));
  (*status)(1, 0, 0);
  (*status)(2, 0, 0);
  (*result)(ClientResult{}, std::string("token text"));  // dropped: its copies are released
  // Disarming acts on the state that the holder copies share, so it also reaches the copies still
  // inside the two adapters. Destroying those below then queues nothing.
  Discord_ResetCallbacks();
  status.reset();
  result.reset();
  Discord_RunCallbacks();
  // A second run would show a free function queued while the first was finishing.
  Discord_RunCallbacks();
  EXPECT_TRUE(events.empty());
}

// The temporary adapter dies at once and leaves the entry with the last holder. With a null free
// function its release posts nothing, so the second run finds an empty queue.
TEST_F(PendingCallbacksTest, NullFreeFunctionFreesNothing) {
  { UserAdapter(&OnUser, UserDataHolder(kA, nullptr))(uint64_t{1}); }
  Discord_RunCallbacks();
  Discord_RunCallbacks();
  EXPECT_EQ(events, std::vector<std::string>{"a user 1"});
}

// The producer just posts; delivery stays on this thread. Entries are appended under the lock and
// taken over as a whole list, so one producer's ids arrive in the order 0 to 999 however the runs
// divide them.
TEST_F(PendingCallbacksTest, CallbacksFromOtherThreadsKeepTheirOrder) {
  UserAdapter adapter(&OnUser, UserDataHolder(kA, nullptr));
  std::thread producer([&adapter] {
    for (uint64_t id = 0; id < 1000; ++id) {
      adapter(id);
    }
  });
  std::vector<std::string> seen;
  while (seen.size() < 1000) {  // bounded by the producer, which always posts 1000
    Discord_RunCallbacks();
    seen.insert(seen.end(), events.begin(), events.end());
    events.clear();
    if (seen.size() < 1000) {
      std::this_thread::yield();
    }
  }
  // The thread uses adapter by reference and must be joined before either object is destroyed.
  producer.join();
  for (uint64_t id = 0; id < 1000; ++id) {
    ASSERT_EQ(seen[id], "a user " + std::to_string(id));
  }
}

// Discord_SetFreeThreaded has no way back, so it is confined to a child process. Exit code 1 means
// the callback was not delivered at once, 2 that the free function did not wait for a run, and 3
// that the run did not deliver it.
TEST(PendingCallbacksDeathTest, FreeThreadedDeliversAtOnceButFreesThroughTheQueue) {
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // fork of this process, where earlier tests have already used threads and the queue.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Discord_SetFreeThreaded();
        {
          StatusAdapter status(&OnStatus, UserDataHolder(kA, &FreeUserData));
          status(2, 0, 0);
          if (events != std::vector<std::string>{"a status 2/0/0"}) {
            std::exit(1);
          }
        }
        if (events.size() != 1) {
          std::exit(2);
        }
        Discord_RunCallbacks();
        std::exit(events.back() == "free a" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// The first status is queued and then dropped by the shutdown. The second status and the late
// result are discarded on posting, with their holders disarmed, so neither a callback nor a free
// function may leave a note.
TEST(PendingCallbacksDeathTest, AfterShutdownEveryEntryPointDoesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StatusAdapter status(&OnStatus, UserDataHolder(kA, &FreeUserData));
        status(1, 0, 0);
        ShutdownPendingCallbacks();
        status(2, 0, 0);
        ResultAdapter(&OnResult, UserDataHolder(kB, &FreeUserData))(ClientResult{},
                                                                    std::string("late"));
        Discord_RunCallbacks();
        Discord_ResetCallbacks();
        Discord_RunCallbacks();
        std::exit(events.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace discord::cvelmora
