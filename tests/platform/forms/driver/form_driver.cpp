/*
 * Drives forms in tests as a user would, and sets up the fake services those tests run against.
 * FormsTestEnvironment installs the fakes it owns in place of the forms layer's services and
 * creates the application object. It later destroys that object, checks that the scripted fakes
 * were used up, and restores the services it replaced. FormDriver finds a component by name
 * through the form and, for most actions, first checks that the control can be reached through its
 * parents. It then hands the action to a kind-specific User* method chosen by dynamic_cast.
 * Problems are reported with ADD_FAILURE so the test goes on, and FailuresOf captures those
 * reports as text.
 */
#include "platform/forms/driver/form_driver.h"

#include <chrono>
#include <thread>

#include <QApplication>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/wheel_switch.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"
#include "platform/win/messages.h"
#include "support/qt_application.h"

namespace formstest {

// The fake reporter catches only results reported on the calling thread. Failures raised by other
// threads still reach the running test.
std::string FailuresOf(const std::function<void()>& Action) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Action runs inside the block so the reporter is removed again before the messages are read.
    // Failures outside this call are reported as usual.
    Action();
  }
  std::string messages;
  // Each message ends with a newline: two failures "a" and "b" give "a\nb\n", and no failure gives
  // an empty string.
  for (int i = 0; i < results.size(); ++i) messages += std::string(results.GetTestPartResult(i).message()) + "\n";
  return messages;
}

// The QApplication is ensured before anything else. The fakes are installed before TApplication is
// created, so any service the application uses during construction is already a fake.
FormsTestEnvironment::FormsTestEnvironment() {
  testsupport::EnsureQtApplication<QApplication>("auralux-tests");
  TFormsServices fakes;
  fakes.MessageBoxes = &MessageBoxes;
  fakes.Dialogs = &Dialogs;
  fakes.Modal = &Modal;
  fakes.Shell = &Shell;
  fakes.Cursor = &Cursor;
  fakes.Clock = &Clock;
  // The installed service pointers refer to members of this object, so the old set kept in
  // previous_ must be put back before those members are destroyed.
  previous_ = InstallFormsServices(fakes);
  app_.reset(new TApplication());
}

FormsTestEnvironment::~FormsTestEnvironment() {
  // The application and its forms go first, while the fakes are still installed. Only then are the
  // message box, dialog and modal scripts checked. Shell, Cursor and Clock have no such check.
  app_.reset();
  MessageBoxes.VerifyDone();
  Dialogs.VerifyDone();
  Modal.VerifyDone();
  InstallFormsServices(previous_);
}

// A second pass of Qt events follows the thread messages, so Qt events queued while those messages
// are handled are processed in the same call.
void FormsTestEnvironment::Pump() {
  QCoreApplication::processEvents();
  ProcessThreadMessages();
  QCoreApplication::processEvents();
}

// The fake clock moves first, so the pump that follows runs whatever became due.
void FormsTestEnvironment::Advance(unsigned Milliseconds) {
  Clock.Advance(Milliseconds);
  Pump();
}

// The deadline is measured on the real steady clock, not on the fake Clock. Done is tested before
// each pump, so a condition that already holds returns true without pumping. The 1 ms sleep keeps
// the loop from spinning while other threads work. Only a Done still false after the deadline
// gives false.
bool FormsTestEnvironment::PumpUntil(const std::function<bool()>& Done, int Seconds) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lookup goes through the form's FindComponent. The tests find "ComboBox1" by "combobox1", so case
// is ignored. A null result makes Find's dynamic_cast yield null as well.
TComponent* FormDriver::FindAny(const std::string& Name) const { return form_->FindComponent(Name); }

void FormDriver::Missing(const std::string& Name) const {
  ADD_FAILURE() << "no control \"" << Name << "\" of that kind on " << form_->GetName();
}

// The walk stops at the form itself or at a null parent, so the form's own enabled and visible
// state is never checked. At each level, enabled is tested before visible. A failure names "it"
// for the control itself, or else the name of the blocking parent, for example "pan is hidden".
bool FormDriver::Reachable(TControl* Control, const std::string& Name) const {
  for (TControl* c = Control; c && c != form_; c = c->GetParent()) {
    if (!c->GetEnabled()) {
      ADD_FAILURE() << "\"" << Name << "\" cannot be used: " << (c == Control ? "it" : c->GetName()) << " is disabled";
      return false;
    }
    if (!c->GetVisible()) {
      ADD_FAILURE() << "\"" << Name << "\" cannot be used: " << (c == Control ? "it" : c->GetName()) << " is hidden";
      return false;
    }
  }
  return true;
}

// Only Click and ClickMenu go through RunUserEvent. DblClick, Select, Type and Drag call the User*
// methods directly.
void FormDriver::Click(const std::string& Name) {
  auto* control = Find<TControl>(Name);
  if (!control || !Reachable(control, Name)) return;
  RunUserEvent([control] { control->Click(); });
}

void FormDriver::DblClick(const std::string& Name) {
  auto* control = Find<TControl>(Name);
  if (!control || !Reachable(control, Name)) return;
  control->UserDblClick();
}

// Reachability is checked only inside Click, when a click is needed at all. A control already in
// the wanted state is left alone without that check.
void FormDriver::SetChecked(const std::string& Name, bool Checked) {
  auto* control = Find<TControl>(Name);
  if (!control) return;
  bool current = false;
  if (auto* box = dynamic_cast<TCheckBox*>(control))
    current = box->GetChecked();
  else if (auto* radio = dynamic_cast<TRadioButton*>(control))
    current = radio->GetChecked();
  else
    ADD_FAILURE() << "\"" << Name << "\" is not a check box or radio button";
  if (current != Checked) Click(Name);
}

// The first matching kind wins. Index is passed on unchecked, so its range is left to the control.
void FormDriver::Select(const std::string& Name, int Index) {
  auto* control = Find<TControl>(Name);
  if (!control || !Reachable(control, Name)) return;
  if (auto* combo = dynamic_cast<TComboBox*>(control))
    combo->UserSelect(Index);
  else if (auto* list = dynamic_cast<TListBox*>(control))
    list->UserClickItem(Index);
  else if (auto* group = dynamic_cast<TRadioGroup*>(control))
    group->UserClickItem(Index);
  else if (auto* view = dynamic_cast<TListView*>(control))
    view->UserClickItem(Index);
  else if (auto* pages = dynamic_cast<TPageControl*>(control))
    pages->UserSelectPage(Index);
  else if (auto* tabs = dynamic_cast<TTabControl*>(control))
    tabs->UserSelectTab(Index);
  else
    ADD_FAILURE() << "\"" << Name << "\" has no items to select";
}

// Only combo boxes, list boxes and radio groups supply item texts here. A list view, page control
// or tab control always fails with "has no item". For items "Rock" and "Jazz", "Jazz" gives index
// 1, and the index Select then repeats the lookup and the reachability check.
void FormDriver::Select(const std::string& Name, const std::string& ItemText) {
  auto* control = Find<TControl>(Name);
  if (!control) return;
  TStringItems* items = nullptr;
  if (auto* combo = dynamic_cast<TComboBox*>(control)) items = &combo->Items();
  if (auto* list = dynamic_cast<TListBox*>(control)) items = &list->Items();
  if (auto* group = dynamic_cast<TRadioGroup*>(control)) items = &group->Items();
  const int index = items ? items->IndexOf(ItemText) : -1;
  if (index < 0) {
    ADD_FAILURE() << "\"" << Name << "\" has no item \"" << ItemText << "\"";
    return;
  }
  Select(Name, index);
}

// A read-only edit fails without being changed. Combo boxes are not checked for read-only here.
void FormDriver::Type(const std::string& Name, const std::string& Text) {
  auto* control = Find<TControl>(Name);
  if (!control || !Reachable(control, Name)) return;
  if (auto* edit = dynamic_cast<TEdit*>(control)) {
    if (edit->GetReadOnly()) {
      ADD_FAILURE() << "\"" << Name << "\" is read-only";
      return;
    }
    edit->UserEdit(Text);
  } else if (auto* combo = dynamic_cast<TComboBox*>(control)) {
    combo->UserEdit(Text);
  } else {
    ADD_FAILURE() << "\"" << Name << "\" takes no typing";
  }
}

// A slider gets a track event and then a track-end event. A wheel, switch or spin edit takes Value
// directly. An LED spin and an up-down are stepped by the difference: at 3, a Value of 7 steps by
// 4, and a Value of 1 steps by -2.
void FormDriver::Drag(const std::string& Name, int Value) {
  auto* control = Find<TControl>(Name);
  if (!control || !Reachable(control, Name)) return;
  if (auto* slider = dynamic_cast<TMMCustomSlider*>(control)) {
    slider->UserTrack(Value);
    slider->UserTrackEnd();
  } else if (auto* wheel = dynamic_cast<TMMWheel*>(control)) {
    wheel->UserTurn(Value);
  } else if (auto* sw = dynamic_cast<TMMSwitch*>(control)) {
    sw->UserSwitch(Value);
  } else if (auto* spin = dynamic_cast<TMMLEDSpin*>(control)) {
    spin->UserStep(Value - spin->GetValue());
  } else if (auto* spinEdit = dynamic_cast<TSpinEdit*>(control)) {
    spinEdit->UserSetValue(Value);
  } else if (auto* upDown = dynamic_cast<TUpDown*>(control)) {
    upDown->UserStep(Value - upDown->GetPosition());
  } else {
    ADD_FAILURE() << "\"" << Name << "\" cannot be dragged";
  }
}

// Menu items are found with FindAny and a cast to TMenuItem, not through Find. Their reachability
// comes from TMenuItem::Reachable, not from the parent walk used for controls.
void FormDriver::ClickMenu(const std::string& Name) {
  auto* item = dynamic_cast<TMenuItem*>(FindAny(Name));
  if (!item) {
    Missing(Name);
    return;
  }
  if (!item->Reachable()) {
    ADD_FAILURE() << "menu item \"" << Name << "\" is disabled or hidden";
    return;
  }
  RunUserEvent([item] { item->Click(); });
}

// Keys go straight to the form, with no lookup and no reachability check.
void FormDriver::PressKey(char Key) { form_->UserKeyPress(Key); }
void FormDriver::PressReturn() { form_->UserKeyReturn(); }
void FormDriver::PressEscape() { form_->UserKeyEscape(); }

// A missing control gives an empty caption besides the failure Find reports.
std::string FormDriver::Caption(const std::string& Name) const {
  auto* control = Find<TControl>(Name);
  return control ? control->GetCaption() : std::string();
}

}  // namespace formstest

// Fontconfig keeps its caches for the life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
