#include "platform/vcl/exceptions.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_handlerMutex;
std::function<void(std::exception_ptr)> g_handler;

void WriteToStandardError(std::exception_ptr Error) {
  std::string text = ExceptionText(Error);
  if (text.empty()) text = "Unknown exception";
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool IsAbort(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  g_handler = std::move(Handler);
}

void HandleApplicationException(std::exception_ptr Error) {
  if (!Error || IsAbort(Error)) return;
  std::function<void(std::exception_ptr)> handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    handler = g_handler;
  }
  if (!handler) {
    WriteToStandardError(Error);
    return;
  }
  // Callers are the tops of threads and timer callbacks: nothing may escape from here.
  try {
    handler(Error);
  } catch (...) {
    WriteToStandardError(Error);
    WriteToStandardError(std::current_exception());
  }
}

std::string ExceptionText(std::exception_ptr Error) {
  if (!Error) return std::string();
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string();
  }
}
