/*
 * Checks that a task gets its own thread with the asked stack, that a throwing task does not reach
 * the caller, and that the configuration builds on such a thread.
 */
#include "app_main/config_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace parvela {
namespace {

TEST(ConfigThread, RunsTheTaskOnAThreadWithTheAskedStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(run_on_thread_with_stack(kConfigThreadStack, [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
  }));
  EXPECT_TRUE(other_thread);
  // At least, not exactly: the system may give more than was asked.
  EXPECT_GE(stack, kConfigThreadStack);
}

TEST(ConfigThread, AThrowingTaskEndsOnlyItsThread) {
  // An int is no std::exception, so only a catch-all can stop it.
  EXPECT_TRUE(run_on_thread_with_stack(kConfigThreadStack, [] { throw 1; }));
}

TEST(ConfigThread, BuildsTheConfiguration) {
  auto built = build_config_on_thread();
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->identity.identifier, "com.tolvane.parvela");
}

}  // namespace
}  // namespace parvela
