#pragma once
// Fakes of the forms services: they record what the code asked and answer from a script.
// Anything unscripted (a message box, a dialog, a modal window) fails the running test at
// once and is answered with Cancel, so no test ever waits.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/services.h"

namespace formstest {

struct ShownBox {
  TMessageBoxRequest Request;
  TModalResult Answer = mrNone;
};

class FakeMessageBoxes : public IMessageBoxService {
 public:
  // The next box must show exactly Text; it is answered with Answer.
  FakeMessageBoxes& Expect(const std::string& Text, TModalResult Answer = mrOk);
  // The same; WhileShown runs before the answer, while the caller waits: to look at the
  // program's state at the moment the box shows.
  FakeMessageBoxes& Expect(const std::string& Text, std::function<void()> WhileShown, TModalResult Answer = mrOk);
  // While set, a box whose text begins with Start and that no Expect waits for is answered
  // OK without a failure: a box that may show or not, as a run ends by itself or is stopped
  // (empty: none).
  void Tolerate(std::string Start) { tolerated_ = std::move(Start); }
  const std::vector<ShownBox>& Shown() const { return shown_; }
  TModalResult ShowMessageBox(const TMessageBoxRequest& Request) override;
  // Fails the test for every expected box that was not shown.
  void VerifyDone();

 private:
  struct Expected {
    std::string Text;
    TModalResult Answer;
    std::function<void()> WhileShown;
  };
  std::deque<Expected> expected_;
  std::vector<ShownBox> shown_;
  std::string tolerated_;
};

class FakeDialogs : public IDialogService {
 public:
  // The next file dialog answers these names (nothing: the user cancels).
  FakeDialogs& ExpectFile(std::optional<std::vector<std::string>> Files, int FilterIndex = 1);
  FakeDialogs& ExpectFolder(std::optional<std::string> Folder);
  FakeDialogs& ExpectColor(std::optional<TColor> Color);
  const std::vector<TFileDialogRequest>& FileRequests() const { return fileRequests_; }
  const std::vector<std::pair<std::string, std::string>>& FolderRequests() const { return folderRequests_; }

  std::optional<TFileDialogAnswer> RunFileDialog(const TFileDialogRequest& Request) override;
  std::optional<std::string> RunFolderDialog(const std::string& Caption, const std::string& StartFolder) override;
  std::optional<TColor> RunColorDialog(TColor Initial) override;
  void VerifyDone();

 private:
  std::deque<std::optional<TFileDialogAnswer>> files_;
  std::deque<std::optional<std::string>> folders_;
  std::deque<std::optional<TColor>> colors_;
  std::vector<TFileDialogRequest> fileRequests_;
  std::vector<std::pair<std::string, std::string>> folderRequests_;
};

class FakeModal : public IModalService {
 public:
  // The next ShowModal of the form named FormName (any case) runs Script in place of a
  // modal loop; the script must leave a ModalResult that the form's close handlers accept.
  FakeModal& Script(const std::string& FormName, std::function<void(TForm& Form)> Script);
  const std::vector<std::string>& Shown() const { return shown_; }
  void RunModal(TForm& Form) override;
  void ModalResultChanged(TForm&) override {}
  void VerifyDone();

 private:
  std::deque<std::pair<std::string, std::function<void(TForm&)>>> scripts_;
  std::vector<std::string> shown_;
};

class FakeShell : public IShellService {
 public:
  struct Call {
    std::string Operation, File, Parameters, Directory;
    int ShowCmd = 0;
  };
  int Execute(HWND Owner, const std::string& Operation, const std::string& File, const std::string& Parameters,
              const std::string& Directory, int ShowCmd) override;
  std::vector<Call> Calls;
  int Result = 42;  // what ShellExecute answers (above 32: started)
  // Runs at each call, while the caller waits: to look at the program's state at that moment.
  std::function<void(const Call&)> OnCall;
};

class FakeCursor : public ICursorService {
 public:
  void SetCursor(TCursor Cursor) override { History.push_back(Cursor); }
  std::vector<TCursor> History;
};

// Time stands still until the test advances it; due timers then fire in time order.
class ManualClock : public IClockService {
 public:
  std::uint64_t NowMs() override { return now_; }
  void StartTimer(TTimer* Timer, unsigned IntervalMs) override;
  void StopTimer(TTimer* Timer) override;
  void Advance(std::uint64_t Milliseconds);
  bool IsRunning(const TTimer* Timer) const;

 private:
  struct Entry {
    unsigned interval;
    std::uint64_t due;
    std::uint64_t order;
  };
  std::map<TTimer*, Entry> timers_;
  std::uint64_t now_ = 0;
  std::uint64_t order_ = 0;
};

}  // namespace formstest
