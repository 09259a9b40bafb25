/*
 * Tests the application-wide exception hook. HandleApplicationException gives an exception to the
 * handler set with SetApplicationExceptionHandler. With no handler, or when the handler throws, it
 * writes the text to standard error instead. The fixture removes the handler after each test, so a
 * handler that captures a local cannot outlive its test.
 */
#include "platform/vcl/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ApplicationHandler : public ::testing::Test {
 protected:
  void TearDown() override { SetApplicationExceptionHandler(nullptr); }
};

TEST_F(ApplicationHandler, GetsEveryExceptionButAbort) {
  std::vector<std::string> seen;
  SetApplicationExceptionHandler([&](std::exception_ptr e) { seen.push_back(ExceptionText(e)); });
  HandleApplicationException(std::make_exception_ptr(EReadError("Stream read error")));
  HandleApplicationException(std::make_exception_ptr(EAbort("quiet")));
  HandleApplicationException(std::make_exception_ptr(42));
  HandleApplicationException(nullptr);
  // Four calls give two entries: the EAbort produces none, and only one of the int and null cases
  // is recorded, with empty text.
  EXPECT_EQ(seen, (std::vector<std::string>{"Stream read error", ""}));
}

TEST_F(ApplicationHandler, DefaultAndFailingHandlersWriteToStandardError) {
  testing::internal::CaptureStderr();
  HandleApplicationException(std::make_exception_ptr(EThread("Thread creation error")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Thread creation error\n");

  SetApplicationExceptionHandler([](std::exception_ptr) { throw std::runtime_error("handler broke"); });
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(HandleApplicationException(std::make_exception_ptr(Exception("first"))));
  // The original text and the handler's own failure are both written, and nothing escapes the
  // call.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nhandler broke\n");
}

}  // namespace
