#pragma once
// Captures the application's exception texts for the life of the object; the handler may
// run on any thread.
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vcl/exceptions.h"

namespace testsupport {

struct TCaughtErrors {
  TCaughtErrors() {
    SetApplicationExceptionHandler([this](std::exception_ptr E) {
      std::lock_guard<std::mutex> Guard(Lock);
      Texts.push_back(ExceptionText(E));
    });
  }
  ~TCaughtErrors() { SetApplicationExceptionHandler({}); }
  TCaughtErrors(const TCaughtErrors&) = delete;
  TCaughtErrors& operator=(const TCaughtErrors&) = delete;
  std::size_t Count() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Texts.size();
  }
  std::mutex Lock;
  std::vector<std::string> Texts;
};

}  // namespace testsupport
