/*
 * Runs queued tasks on two lanes of fixed worker threads, plus detached threads for blocking jobs.
 * Each lane is a mutex-guarded queue that its workers drain. Each worker stores its owning runtime
 * in a thread-local, which on_worker compares against. Destruction stops the short lane first,
 * then the waiting lane, and each stop lets the workers finish everything already queued before
 * joining them.
 */
#include "platform/core/task_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/fatal.h"

namespace vantor_desktop::platform {

namespace {
thread_local const TaskRuntime* current_runtime = nullptr;
}

TaskRuntime::TaskRuntime(unsigned workers, unsigned waiting_workers) {
  // Example: with 8 cores this gives 4 workers; with one core, or when the count is unknown (0),
  // it gives 2.
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  short_.start(workers, this);
  // At least one worker, or tasks given to spawn_waiting would never run.
  waiting_.start(std::max(waiting_workers, 1u), this);
}

TaskRuntime::~TaskRuntime() {
  short_.stop();
  waiting_.stop();
}

void TaskRuntime::spawn(std::function<void()> task) { short_.push(std::move(task)); }

void TaskRuntime::spawn_waiting(std::function<void()> task) { waiting_.push(std::move(task)); }

bool TaskRuntime::on_worker() const { return current_runtime == this; }

void TaskRuntime::Lane::start(unsigned workers, const TaskRuntime* owner) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this, owner] { work(owner); });
    } catch (const std::system_error& e) {
      fatal(std::string("failed to spawn a task-runtime worker: ") + e.what());
    }
  }
}

void TaskRuntime::Lane::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskRuntime::Lane::push(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskRuntime::Lane::work(const TaskRuntime* owner) {
  current_runtime = owner;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Returns only once stopping is set and the queue is empty, so tasks queued before stop
      // still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so the other workers can take tasks meanwhile.
    task();
  }
}

void TaskRuntime::start_thread(std::function<void()> body, size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size) pthread_attr_setstacksize(&attr, stack_size);
  // pthread passes only a void*, so the body moves to the heap. The new thread's unique_ptr frees
  // it, and the delete below frees it when the thread cannot be created.
  auto* heap = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
        (*fn)();
        return nullptr;
      },
      heap);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap;
    fatal(std::string("failed to spawn thread: ") + std::strerror(rc));
  }
}

}  // namespace vantor_desktop::platform
