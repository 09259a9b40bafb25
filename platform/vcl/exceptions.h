#pragma once
// The class library's exception family, and the application's handler that worker
// threads and timers hand their escaping exceptions to.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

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
// on the calling thread and never raises.
void SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> Handler);
void HandleApplicationException(std::exception_ptr Error);
// The text of an exception_ptr ("" for non-standard exceptions).
std::string ExceptionText(std::exception_ptr Error);
