#pragma once
// What the bindings of the outside libraries (the CD library, the MPEG decoder, the MP3
// encoders) do alike: load a library without the system's error box, resolve its entries,
// tell the user about a failed load, and fetch the library's text for an error code.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/win/dynlib.h"

// LoadLibrary(Name) with the error box switched off for the call; nullptr on failure.
HMODULE LoadLibraryQuietly(const char* Name);

// Entry = the exported function Name of Module (nullptr when it is missing); whether found.
template <class F>
bool Resolve(HMODULE Module, const char* Name, F& Entry) {
  Entry = reinterpret_cast<F>(GetProcAddress(Module, Name));
  return Entry != nullptr;
}

enum class TLibraryBindResult { Bound, Missing, Refused };

// The binding of one library whose TFunctions record holds its entries (Version among
// them): made under Lock, read without it once Loaded.
template <class TFunctions>
struct TLibraryBinding {
  std::mutex Lock;
  std::atomic<bool> Loaded{false};
  HMODULE Module = nullptr;
  TFunctions Functions{};

  // With Lock held and nothing bound: loads the library Name, fills a record through
  // ResolveAll (false when an entry is missing) and binds it when its Version is at least
  // MinVersion. Missing when the library cannot be loaded; Refused (and let go again) when
  // it lacks an entry or is too old.
  template <class TResolveAll>
  TLibraryBindResult Bind(const char* Name, TResolveAll ResolveAll, std::int32_t MinVersion) {
    HMODULE Loading = LoadLibraryQuietly(Name);
    if (Loading == nullptr) return TLibraryBindResult::Missing;
    TFunctions Resolved{};
    if (!ResolveAll(Loading, Resolved) || Resolved.Version() < MinVersion) {
      FreeLibrary(Loading);
      return TLibraryBindResult::Refused;
    }
    Module = Loading;
    Functions = Resolved;
    Loaded = true;
    return TLibraryBindResult::Bound;
  }
};

// An "Error" box with Text, on the main thread: shown at once there (the box may run a
// nested event loop before this returns), posted there without waiting from any other
// thread.
void TellLibraryFailure(const std::string& Text);

// The library's text for Code through its GetErrorText entry (code, buffer, size; 0 on
// success); empty when it has none.
using TLibraryErrorTextFn = std::int32_t (*)(std::int32_t Code, char* Buffer, std::int32_t Size);
std::string LibraryErrorText(TLibraryErrorTextFn GetErrorText, std::int32_t Code);
