/*
 * Fakes for the forms services that tests plug in. Each keeps a queue of scripted answers, takes
 * the front answer per request and records what was asked. A request with nothing scripted is
 * reported as a test failure and answered with a cancel-like result, so the test does not wait.
 * VerifyDone reports scripted answers that were never used and clears them. ManualClock keeps
 * timers with their due times and fires the due ones in order only when the test advances time.
 */
#include "platform/forms/driver/fake_services.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "platform/forms/form.h"
#include "platform/forms/timer.h"
#include "platform/vcl/text_compare.h"

namespace formstest {

namespace {

// Used only in failure messages; a value outside the listed types gives "?".
const char* TypeName(TMsgDlgType Type) {
  switch (Type) {
    case TMsgDlgType::mtWarning: return "warning";
    case TMsgDlgType::mtError: return "error";
    case TMsgDlgType::mtInformation: return "information";
    case TMsgDlgType::mtConfirmation: return "confirmation";
    case TMsgDlgType::mtCustom: return "plain";
  }
  return "?";
}

// What a person closing an unexpected box would most likely mean.
TModalResult CancelAnswer(TMsgDlgButtons Buttons) {
  // Preference order Cancel, No, Abort, else OK: a Yes/No box gets mrNo, and an OK-only box gets
  // mrOk.
  if (Buttons & mbCancel) return mrCancel;
  if (Buttons & mbNo) return mrNo;
  if (Buttons & mbAbort) return mrAbort;
  return mrOk;
}

}  // namespace

FakeMessageBoxes& FakeMessageBoxes::Expect(const std::string& Text, TModalResult Answer) {
  return Expect(Text, nullptr, Answer);
}

FakeMessageBoxes& FakeMessageBoxes::Expect(const std::string& Text, std::function<void()> WhileShown,
                                           TModalResult Answer) {
  expected_.push_back({Text, Answer, std::move(WhileShown)});
  return *this;
}

TModalResult FakeMessageBoxes::ShowMessageBox(const TMessageBoxRequest& Request) {
  ShownBox shown;
  shown.Request = Request;
  // A tolerated box applies only when no expectation is pending; rfind at position 0 is a
  // starts-with test, and an empty start tolerates nothing.
  if (expected_.empty() && !tolerated_.empty() && Request.Text.rfind(tolerated_, 0) == 0) {
    shown.Answer = mrOk;
  } else if (expected_.empty()) {
    ADD_FAILURE() << "unexpected " << TypeName(Request.Type) << " message box \"" << Request.Caption << "\": \""
                  << Request.Text << "\"";
    shown.Answer = CancelAnswer(Request.Buttons);
  } else {
    // Boxes must arrive in the scripted order. A wrong text fails the test but still takes that
    // entry's answer; the entry is copied before popping, so WhileShown can add more expectations.
    const Expected expected = expected_.front();
    expected_.pop_front();
    EXPECT_EQ(expected.Text, Request.Text) << "message box \"" << Request.Caption << "\"";
    if (expected.WhileShown) expected.WhileShown();
    shown.Answer = expected.Answer;
  }
  // Every box is recorded, unexpected ones included.
  shown_.push_back(shown);
  return shown.Answer;
}

void FakeMessageBoxes::VerifyDone() {
  for (const auto& e : expected_) ADD_FAILURE() << "expected message box never shown: \"" << e.Text << "\"";
  expected_.clear();
}

FakeDialogs& FakeDialogs::ExpectFile(std::optional<std::vector<std::string>> Files, int FilterIndex) {
  // nullopt scripts a cancelled dialog.
  if (Files)
    files_.push_back(TFileDialogAnswer{*Files, FilterIndex});
  else
    files_.push_back(std::nullopt);
  return *this;
}

FakeDialogs& FakeDialogs::ExpectFolder(std::optional<std::string> Folder) {
  folders_.push_back(std::move(Folder));
  return *this;
}

FakeDialogs& FakeDialogs::ExpectColor(std::optional<TColor> Color) {
  colors_.push_back(Color);
  return *this;
}

std::optional<TFileDialogAnswer> FakeDialogs::RunFileDialog(const TFileDialogRequest& Request) {
  fileRequests_.push_back(Request);
  if (files_.empty()) {
    ADD_FAILURE() << "unexpected file dialog \"" << Request.Title << "\"";
    return std::nullopt;
  }
  auto answer = files_.front();
  files_.pop_front();
  return answer;
}

std::optional<std::string> FakeDialogs::RunFolderDialog(const std::string& Caption, const std::string& StartFolder) {
  folderRequests_.emplace_back(Caption, StartFolder);
  if (folders_.empty()) {
    ADD_FAILURE() << "unexpected folder dialog \"" << Caption << "\"";
    return std::nullopt;
  }
  auto answer = folders_.front();
  folders_.pop_front();
  return answer;
}

std::optional<TColor> FakeDialogs::RunColorDialog(TColor) {
  if (colors_.empty()) {
    ADD_FAILURE() << "unexpected colour dialog";
    return std::nullopt;
  }
  auto answer = colors_.front();
  colors_.pop_front();
  return answer;
}

void FakeDialogs::VerifyDone() {
  if (!files_.empty()) ADD_FAILURE() << files_.size() << " scripted file dialog(s) never shown";
  if (!folders_.empty()) ADD_FAILURE() << folders_.size() << " scripted folder dialog(s) never shown";
  if (!colors_.empty()) ADD_FAILURE() << colors_.size() << " scripted colour dialog(s) never shown";
  files_.clear();
  folders_.clear();
  colors_.clear();
}

FakeModal& FakeModal::Script(const std::string& FormName, std::function<void(TForm& Form)> Script) {
  scripts_.emplace_back(FormName, std::move(Script));
  return *this;
}

void FakeModal::RunModal(TForm& Form) {
  shown_.push_back(Form.GetName());
  // The first script whose name matches ignoring case is taken, not just the front one, so scripts
  // for different forms may be queued in any order.
  auto it = std::find_if(scripts_.begin(), scripts_.end(),
                         [&](const auto& s) { return SameText(s.first, Form.GetName()); });
  if (it == scripts_.end()) {
    ADD_FAILURE() << "ShowModal of \"" << Form.GetName() << "\" (" << Form.GetCaption() << ") without a script";
    // Closes the unscripted form with Cancel; the result of EndModalRequested is ignored.
    Form.SetModalResult(mrCancel);
    Form.EndModalRequested();
    return;
  }
  // Moving the script out and erasing it before the call means the script can queue new scripts or
  // open nested modals without reusing this entry or an invalid iterator.
  auto script = std::move(it->second);
  scripts_.erase(it);
  script(Form);
  // A script that left no end request fails the test and gets a Cancel result.
  if (!Form.EndModalRequested()) {
    ADD_FAILURE() << "the script of \"" << Form.GetName() << "\" left the modal window open";
    Form.SetModalResult(mrCancel);
  }
}

void FakeModal::VerifyDone() {
  for (const auto& s : scripts_) ADD_FAILURE() << "scripted modal window never shown: \"" << s.first << "\"";
  scripts_.clear();
}

int FakeShell::Execute(HWND, const std::string& Operation, const std::string& File, const std::string& Parameters,
                       const std::string& Directory, int ShowCmd) {
  Calls.push_back(Call{Operation, File, Parameters, Directory, ShowCmd});
  if (OnCall) OnCall(Calls.back());
  return Result;
}

void ManualClock::StartTimer(TTimer* Timer, unsigned IntervalMs) {
  // Restarting a timer replaces its entry with a new due time and a new start order.
  timers_[Timer] = Entry{IntervalMs, now_ + IntervalMs, order_++};
}

void ManualClock::StopTimer(TTimer* Timer) { timers_.erase(Timer); }

bool ManualClock::IsRunning(const TTimer* Timer) const { return timers_.count(const_cast<TTimer*>(Timer)) != 0; }

// Repeatedly fires the due timer with the earliest time up to target, ties going to the one
// started first. Example: interval 100 started at 0, Advance(250) fires at 100 and 200, then now
// is 250 with the next due at 300.
void ManualClock::Advance(std::uint64_t Milliseconds) {
  const std::uint64_t target = now_ + Milliseconds;
  for (;;) {
    TTimer* next = nullptr;
    Entry best{0, std::numeric_limits<std::uint64_t>::max(), 0};
    for (auto& [timer, entry] : timers_) {
      if (entry.due > target) continue;
      if (entry.due < best.due || (entry.due == best.due && entry.order < best.order)) {
        best = entry;
        next = timer;
      }
    }
    if (!next) break;
    now_ = best.due;
    // Rescheduling before Fire lets the handler stop or restart its own timer. The minimum step of
    // 1 keeps a zero interval from firing forever at the same time.
    timers_[next].due = best.due + std::max(1u, best.interval);
    next->Fire();
  }
  // Time always ends at target, even when no timer was due.
  now_ = target;
}

}  // namespace formstest
