// The shared task runtime: a small fixed pool of worker threads for short tasks, a lane of its
// own for tasks that wait a bounded while (a connection attempt, starting a process), and a
// separate place for blocking jobs (a dialog waiting for the person), so that neither of the
// latter ever holds a worker that short tasks need.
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
  static constexpr unsigned kWaitingWorkers = 2;

  // workers 0: as many as the machine has cores, from 2 to 4.
  explicit TaskRuntime(unsigned workers = 0, unsigned waiting_workers = kWaitingWorkers);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues a short task; nobody waits for it unless they keep the future.
  void spawn(std::function<void()> task);

  // Queues a task that may wait for a while on the waiting lane, whose few workers run nothing
  // else: however many such tasks wait, the short tasks' workers stay free.
  void spawn_waiting(std::function<void()> task);

  // Runs a job that may block for long on a thread of its own and returns its result's future.
  template <class F>
  auto spawn_blocking(F job) -> std::future<decltype(job())> {
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto future = task->get_future();
    start_thread([task] { (*task)(); });
    return future;
  }

  // True on one of this runtime's worker threads, of either lane.
  bool on_worker() const;

  // Starts a detached operating-system thread; a thread that cannot start ends the process.
  static void start_thread(std::function<void()> body, size_t stack_size = 0);

 private:
  // A queue with its own fixed workers; queued tasks still run when it stops.
  class Lane {
   public:
    void start(unsigned workers, const TaskRuntime* owner);
    void stop();
    void push(std::function<void()> task);

   private:
    void work(const TaskRuntime* owner);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
  };

  Lane short_;
  Lane waiting_;
};

}  // namespace vantor_desktop::platform
