#include "platform/vcl/exceptions.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex g_handlerMutex;
std::function<void(std::exception_ptr)> g_handler;

void WriteToStandardError(std::string Text) {
  if (Text.empty()) Text = "Unknown exception";
  std::fprintf(stderr, "%s\n", Text.c_str());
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
  std::string Text = ExceptionText(Error);
  if (!handler) {
    WriteToStandardError(std::move(Text));
    return;
  }
  // Callers are the tops of threads and timer callbacks: nothing may escape from here. The
  // handler gets the caller's share of the exception, which it may hand to another thread.
  if (std::exception_ptr Failed = FailureOf([&] { handler(std::move(Error)); })) {
    WriteToStandardError(std::move(Text));
    WriteToStandardError(ExceptionText(Failed));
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
