// The application's state store: one instance of each shared state type for the whole run,
// reached by its type. Using a state before it exists, or registering one twice, is a fault.
//
// The locking rule: a Guarded lock is held only to read or write its value. Inside
// `Guarded::with` there is no window or web-view handle operation and no other wait for the UI
// thread (`run_on_ui`): those run on the UI thread, and the UI thread takes the same locks, so a
// worker waiting there with a lock held can freeze the client for good. Copy the value out,
// leave `with`, then act on it. Debug builds check this: `run_on_ui` ends the process when the
// calling thread holds a Guarded lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "platform/core/fatal.h"

namespace vantor_desktop::platform {

namespace detail {
// The Guarded locks the calling thread holds: how many, and the failure text of the one it
// took last. Kept in every build (a thread-local add), checked in debug builds.
struct HeldGuardedLocks {
  int count = 0;
  const char* innermost = nullptr;
};
inline thread_local HeldGuardedLocks held_guarded_locks;
}  // namespace detail

// How many Guarded locks the calling thread holds.
inline int guarded_locks_held() { return detail::held_guarded_locks.count; }

// Called before a wait for the UI thread: in debug builds, a Guarded lock held by the calling
// thread ends the process with a message that names the lock.
inline void expect_no_guarded_lock(const char* what) {
#ifndef NDEBUG
  const auto& held = detail::held_guarded_locks;
  if (held.count > 0)
    fatal(std::string(what) + " while this thread holds the \"" + held.innermost +
          "\" lock: a Guarded lock must not be held across a wait for the UI thread");
#else
  (void)what;
#endif
}

class StateStore {
 public:
  // Creates the one instance of T. States are never removed.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto state = std::make_shared<T>(std::forward<Args>(args)...);
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), state);
    if (!inserted) fatal(std::string("state registered twice: ") + typeid(T).name());
    return *state;
  }

  template <class T>
  T* try_get() {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  T& get() {
    if (T* state = try_get<T>()) return *state;
    fatal(std::string("state() called before manage() for ") + typeid(T).name());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// A value behind a mutex that carries the text of its failure message. A fault while the
// lock is held (an exception escaping the critical section) ends the process with that text.
template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(const char* failure, Args&&... args) : failure_(failure), value_(std::forward<Args>(args)...) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    Held held(failure_);
    try {
      return f(value_);
    } catch (...) {
      fatal(failure_);
    }
  }

  T get() {
    return with([](T& v) { return v; });
  }
  void set(T value) {
    with([&](T& v) { v = std::move(value); });
  }

 private:
  // Counts this lock among the calling thread's for as long as it is held.
  struct Held {
    explicit Held(const char* failure) : outer(detail::held_guarded_locks.innermost) {
      ++detail::held_guarded_locks.count;
      detail::held_guarded_locks.innermost = failure;
    }
    ~Held() {
      --detail::held_guarded_locks.count;
      detail::held_guarded_locks.innermost = outer;
    }
    const char* outer;
  };

  const char* failure_;
  std::mutex mutex_;
  T value_;
};

}  // namespace vantor_desktop::platform
