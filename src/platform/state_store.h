// The application's state store: one instance of each shared state type for the whole run,
// reached by its type. Using a state before it exists, or registering one twice, is a fault.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "platform/fatal.h"

namespace vantor_desktop::platform {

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
  const char* failure_;
  std::mutex mutex_;
  T value_;
};

}  // namespace vantor_desktop::platform
