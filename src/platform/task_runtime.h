// The shared task runtime: a small fixed pool of worker threads for short tasks, and a separate
// place for blocking jobs (a dialog waiting for the person) so that they never hold a worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor_desktop::platform {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = 0);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues a short task; nobody waits for it unless they keep the future.
  void spawn(std::function<void()> task);

  // Runs a job that may block for long on a thread of its own and returns its result's future.
  template <class F>
  auto spawn_blocking(F job) -> std::future<decltype(job())> {
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto future = task->get_future();
    start_thread([task] { (*task)(); });
    return future;
  }

  // True on one of this runtime's worker threads.
  bool on_worker() const;

  // Starts a detached operating-system thread; a thread that cannot start ends the process.
  static void start_thread(std::function<void()> body, size_t stack_size = 0);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace vantor_desktop::platform
