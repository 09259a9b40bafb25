#pragma once
// Drives windows in tests the way a user would: by control name. Controls that are
// disabled or hidden refuse the action and fail the test, because a user could not have
// done it either.

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/application.h"
#include "platform/forms/driver/fake_services.h"

class TForm;
class TControl;
class TMenuItem;

namespace formstest {

// Runs Action and returns the messages of the non-fatal failures it reported (one per
// line) instead of failing the test: for tests of what must fail.
std::string FailuresOf(const std::function<void()>& Action);

// One per test: the application object (with the QApplication of the process) and every
// service replaced by its fake. At the end it checks that every scripted answer was used
// and puts the previous services back.
class FormsTestEnvironment {
 public:
  FormsTestEnvironment();
  ~FormsTestEnvironment();
  FormsTestEnvironment(const FormsTestEnvironment&) = delete;
  FormsTestEnvironment& operator=(const FormsTestEnvironment&) = delete;

  TApplication* App() const { return app_.get(); }
  // Handles pending window events and the engine's main-thread messages.
  void Pump();
  // Advances the clock of TTimer, firing due timers, then pumps.
  void Advance(unsigned Milliseconds);
  // Pumps until Done holds, at most Seconds of real time (for work of other threads, whose
  // ends reach the main thread); whether Done holds.
  bool PumpUntil(const std::function<bool()>& Done, int Seconds = 60);

  FakeMessageBoxes MessageBoxes;
  FakeDialogs Dialogs;
  FakeModal Modal;
  FakeShell Shell;
  FakeCursor Cursor;
  ManualClock Clock;

 private:
  TComponentPtr<TApplication> app_;
  TFormsServices previous_;
};

// A new control of kind T called Name on Form, as a form's code builds one.
template <class T>
T* Place(TForm* Form, const char* Name) {
  auto* c = new T(Form);
  c->SetName(Name);
  c->SetParent(Form);
  return c;
}

class FormDriver {
 public:
  explicit FormDriver(TForm* Form) : form_(Form) {}

  // The control named Name on the form (any case) of kind T; fails the test when missing.
  template <class T = TControl>
  T* Find(const std::string& Name) const {
    T* control = dynamic_cast<T*>(FindAny(Name));
    if (!control) Missing(Name);
    return control;
  }

  // A user's click on a control (a button, a box, a label, a panel ...).
  void Click(const std::string& Name);
  void DblClick(const std::string& Name);
  // Sets a check box or radio button by clicking it when it is not yet in that state.
  void SetChecked(const std::string& Name, bool Checked);
  // Picks an item of a combo box, list box, radio group, list view or page control.
  void Select(const std::string& Name, int Index);
  void Select(const std::string& Name, const std::string& ItemText);
  // Types into an edit or an editable combo box (the whole new text).
  void Type(const std::string& Name, const std::string& Text);
  // Drags a slider, wheel or spin to Value as the user would (track events included).
  void Drag(const std::string& Name, int Value);
  void ClickMenu(const std::string& Name);
  void PressKey(char Key);
  void PressReturn();
  void PressEscape();
  std::string Caption(const std::string& Name) const;

 private:
  TComponent* FindAny(const std::string& Name) const;
  void Missing(const std::string& Name) const;
  // A control the user can reach: it and its parents up to the form are enabled and
  // visible. Fails the test and answers false otherwise.
  bool Reachable(TControl* Control, const std::string& Name) const;
  TForm* form_;
};

}  // namespace formstest
