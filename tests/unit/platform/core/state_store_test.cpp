/*
 * Checks that each thread keeps its own count of the Guarded locks it holds: the count rises by
 * one inside each nested with() and falls again when it returns. Also checks that, in a debug
 * build, expect_no_guarded_lock ends the process when called under a lock, with a message naming
 * the caller and the lock.
 */
#include "platform/core/state_store.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantor_desktop::platform {
namespace {

TEST(Guarded, EachThreadKnowsTheLocksItHolds) {
  Guarded<int> outer("outer", 1), inner("inner", 2);
  EXPECT_EQ(guarded_locks_held(), 0);
  outer.with([&](int&) {
    EXPECT_EQ(guarded_locks_held(), 1);
    inner.with([&](int&) { EXPECT_EQ(guarded_locks_held(), 2); });
    EXPECT_EQ(guarded_locks_held(), 1);
    // A new thread reads zero while this thread still holds outer, so the count is kept per thread
    // and is not shared.
    std::thread([] { EXPECT_EQ(guarded_locks_held(), 0); }).join();
  });
  EXPECT_EQ(outer.get() + inner.get(), 3);
  EXPECT_EQ(guarded_locks_held(), 0);
}

TEST(GuardedDeathTest, AWaitForTheUiThreadUnderALockEndsTheProcessInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check runs in debug builds";
#else
  Guarded<double> zoom("zoom level", 1.0);
  // With no lock held the call returns normally, so the death below comes only from the held lock.
  expect_no_guarded_lock("run_on_ui");  // nothing held: no fault
  EXPECT_DEATH(zoom.with([](double&) { expect_no_guarded_lock("run_on_ui"); }),
               "run_on_ui while this thread holds the \"zoom level\" lock");
#endif
}

}  // namespace
}  // namespace vantor_desktop::platform
