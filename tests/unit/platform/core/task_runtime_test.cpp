#include "platform/core/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace vantor_desktop::platform {
namespace {

using std::chrono::seconds;

// Tasks that wait (connection attempts, starts) have a lane of their own: with every one of
// its workers held, and more such tasks queued behind them, a short task still runs.
TEST(TaskRuntime, ShortTasksNeverWaitBehindTheWaitingLane) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> waiting_done{0};
  std::atomic<int> waiting_started{0};
  {
    TaskRuntime tasks(2, 2);
    for (int i = 0; i < 8; ++i)
      tasks.spawn_waiting([&, gate] {
        ++waiting_started;
        gate.wait();
        ++waiting_done;
      });

    std::promise<bool> ran;
    tasks.spawn([&] { ran.set_value(tasks.on_worker()); });
    // The bound only keeps a regression from hanging the run; the task runs at once.
    auto short_task = ran.get_future();
    const auto status = short_task.wait_for(seconds(60));
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_EQ(waiting_done.load(), 0);
    EXPECT_LE(waiting_started.load(), 2);  // the lane's own workers, no more
    release.set_value();
    if (status == std::future_status::ready) {
      EXPECT_TRUE(short_task.get());
    }
  }  // stopping runs what is queued, then joins
  EXPECT_EQ(waiting_done.load(), 8);
}

}  // namespace
}  // namespace vantor_desktop::platform
