/*
 * Maps the Windows library calls onto dlopen, dlsym and dlclose, turning Windows-style library
 * names into shared-object paths in the program folder; each failure leaves its reason in a
 * per-thread string that LastLibraryError returns.
 */
#include "platform/win/dynlib.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

#include "platform/win/paths.h"

namespace {

// Set only on failure and never cleared, so it keeps the last failure even after later successes.
thread_local std::string t_lastError;

std::atomic<UINT> g_errorMode{0};

void Fail(const char* Fallback) {
  const char* reason = ::dlerror();
  t_lastError = reason ? reason : Fallback;
}

// "LAME_ENC.DLL" -> "lame_enc.so".
std::string SharedObjectName(std::string File) {
  // Only ASCII letters are lowered, and a name with another extension keeps it: "Codec.BIN"
  // becomes "codec.bin".
  std::transform(File.begin(), File.end(), File.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (File.size() >= 4 && File.compare(File.size() - 4, 4, ".dll") == 0)
    File.replace(File.size() - 4, 4, ".so");
  else if (File.find('.') == std::string::npos)
    File += ".so";
  return File;
}

}  // namespace

HMODULE LoadLibrary(const std::string& Name) {
  if (Name.empty()) {
    t_lastError = "no library name";
    return nullptr;
  }
  std::string path;
  if (Name.front() == '/') {
    path = Name;
  } else {
    std::string name = Name;
    // Only the file part is mapped and the folder keeps its case: "Plugins\Enc.DLL" becomes
    // "Plugins/enc.so" before resolving.
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    path = ResolveProgramPath(folder + SharedObjectName(name.substr(slash == std::string::npos ? 0 : slash + 1)));
  }
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    Fail("the library could not be loaded");
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE Module, const char* ProcName) {
  if (!Module || !ProcName) {
    t_lastError = "no library or no symbol name";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(Module, ProcName);
  if (!address) Fail("symbol not found");
  return address;
}

BOOL FreeLibrary(HMODULE Module) {
  if (!Module) return FALSE_;
  return ::dlclose(Module) == 0 ? TRUE_ : FALSE_;
}

std::string LastLibraryError() { return t_lastError; }

UINT SetErrorMode(UINT Mode) { return g_errorMode.exchange(Mode); }
