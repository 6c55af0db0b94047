// A shared library loaded at run time, for services whose library may be missing on a
// desktop (the tray, X11): functions are resolved by name and the first failure is kept. The
// library is never unloaded, so resolved functions stay valid for the whole run.
#pragma once

#include <dlfcn.h>

#include <string>

namespace vantor_desktop::platform {

class DynamicLibrary {
 public:
  // `name` is how messages call the library, e.g. "the tray library libfoo.so.1".
  DynamicLibrary(const char* file, std::string name) : name_(std::move(name)) {
    handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = "could not load " + name_ + ": " + (why ? why : "unknown error");
    }
  }

  // Resolves one function into `fn`; a missing one is remembered as the error.
  template <class F>
  void load(F*& fn, const char* symbol) {
    if (!handle_) return;
    fn = reinterpret_cast<F*>(dlsym(handle_, symbol));
    if (!fn && error_.empty()) error_ = name_ + " lacks " + symbol;
  }

  // Empty when the library and every function asked for were found.
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vantor_desktop::platform
