#pragma once
// The text a call raises, for tests that compare error messages.
#include <functional>
#include <string>

namespace testsupport {

// The message of the TError that Call raises, or Otherwise when Call returns; an exception of
// another type goes on to the test, which then fails on it.
template <class TError>
std::string RaisedText(const std::function<void()>& Call, const std::string& Otherwise = "(nothing raised)") {
  try {
    Call();
  } catch (const TError& E) {
    return E.what();
  }
  return Otherwise;
}

}  // namespace testsupport
