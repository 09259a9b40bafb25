#pragma once
// The class library's exception family, and the application's handler that worker
// threads and timers hand their escaping exceptions to.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

// Errors of the class library itself (texts as the library spells them).
class EListError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EClassNotFound : public Exception { using Exception::Exception; };
class EOutOfResources : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EThread : public Exception { using Exception::Exception; };
// A component name that is not an identifier, or that its owner already has.
class EComponentError : public Exception { using Exception::Exception; };
// Raised to end an operation silently: the application's handler shows nothing for it.
class EAbort : public Exception { using Exception::Exception; };

// The application's exception handler (the programs show a message box on the main
// thread; the default writes the text to standard error). Called for exceptions that
// escape a thread's Execute, a timer handler or a queued main-thread call. EAbort is
// dropped before the handler; an empty Handler restores the default; an exception the
// handler raises is written to standard error. HandleApplicationException runs the handler
// on the calling thread, handing it its share of Error, and never raises.
void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> Handler);
void HandleApplicationException(std::exception_ptr Error);
// Runs Work and returns what it threw, or null. The catch's own hold on the exception has
// ended when this returns, so the pointer returned is its one owner: moved on to another
// thread, the exception ends there. (Its count of owners lives in the C++ runtime, out of
// the thread checker's sight: an exception whose last owner is left to whichever thread
// comes last would read as a delete racing the other thread's use of it.)
template <class TWork>
std::exception_ptr FailureOf(TWork&& Work) noexcept {
  try {
    Work();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}
// Runs Work; what it throws goes whole to the application's handler. For the tops of
// threads and timer callbacks, whose failures the handler hands on to the main thread.
template <class TWork>
void HandleFailureOf(TWork&& Work) noexcept {
  HandleApplicationException(FailureOf(std::forward<TWork>(Work)));
}
// The text of an exception_ptr ("" for non-standard exceptions).
std::string ExceptionText(std::exception_ptr Error);
