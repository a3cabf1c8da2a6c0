#pragma once

#include <dlfcn.h>

#include <string>

namespace platform {

// A shared library opened when the game first needs it rather than when it starts, and
// kept open for the rest of the game (what it set up, threads and handles, outlives any
// caller). Its functions are found by name into pointers of their own declared types.
class LoadedLibrary {
 public:
  // Opens `name` (a soname such as "libcurl.so.4"); see error() when it could not.
  explicit LoadedLibrary(std::string name) : name_(std::move(name)) {
    handle_ = dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = why ? why : "cannot load " + name_;
    }
  }

  // Sets `into` to the function `symbol`; false, with the first one missing named in
  // error(), when the library is not open or has no such function.
  template <typename Function>
  bool find(const char* symbol, Function& into) {
    into = handle_ ? reinterpret_cast<Function>(dlsym(handle_, symbol)) : nullptr;
    if (!into && error_.empty()) error_ = name_ + " has no " + symbol;
    return into != nullptr;
  }

  // Why the library, or a function of it, could not be had; empty while all went well.
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
