// A system library opened with dlopen on the first call that needs it, for the
// forwarders that stand in for its functions: runs that never call it start without
// mapping it and resolving its symbols.
#ifndef PICODEX_PLATFORM_LAZY_SYSTEM_LIBRARY_H_
#define PICODEX_PLATFORM_LAZY_SYSTEM_LIBRARY_H_

#include <dlfcn.h>

#include <string>

namespace picodex::lazy {

class SystemLibrary {
 public:
  // Opens `soname` (RTLD_LOCAL: its symbols stay out of the global scope); `what`
  // names it in the error, as in "the JPEG library".
  SystemLibrary(const char* soname, const char* what) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string(what) + " cannot be loaded: " + (why ? why : soname);
    }
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Why the library could not be opened; empty when it was.
  const std::string& error() const { return error_; }

  // The library's function `name` as `Fn`; null when the library or the function is
  // missing.
  template <typename Fn>
  Fn Resolve(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
  std::string error_;
};

}  // namespace picodex::lazy

#endif  // PICODEX_PLATFORM_LAZY_SYSTEM_LIBRARY_H_
