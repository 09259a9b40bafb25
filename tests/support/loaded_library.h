#pragma once
// A shared library a test loads by path, as the programs load the outside libraries, and
// closes again when the object goes. A library that does not load fails the calling test;
// every function asked of it then comes back null.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class TLoadedLibrary {
 public:
  explicit TLoadedLibrary(const std::string& Path) : handle_(dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) ADD_FAILURE() << "cannot load " << Path << ": " << dlerror();
  }
  ~TLoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

  void* Handle() const { return handle_; }

  // An exported function, converted to the function pointer type it is assigned to, so a
  // binding table names each function once: `CDDA_INIT_FN Init = Function("cdda_Init");`.
  class TFunction {
   public:
    TFunction(void* Handle, const char* Name) : address_(Handle != nullptr ? dlsym(Handle, Name) : nullptr) {}
    template <typename F>
    operator F() const {
      return reinterpret_cast<F>(address_);
    }

   private:
    void* address_;
  };
  TFunction Function(const char* Name) const { return TFunction(handle_, Name); }

 private:
  void* handle_;
};

}  // namespace testsupport
