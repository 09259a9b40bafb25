#pragma once
// The desktop implementations of the forms services over Qt.
//
// Under the "offscreen" platform nobody can answer a window, so a message box, dialog or
// modal run that reaches these implementations there stops the process with the text it
// would have shown: a test that forgot to script an answer fails at once instead of
// waiting for ever.

#include <map>

#include "platform/forms/services.h"

class QEventLoop;
class QMessageBox;
class QTimer;

// Gives Box the caption, text, icon, buttons and default button of Request.
void PrepareMessageBox(QMessageBox& Box, const TMessageBoxRequest& Request);

class TQtServices : public IMessageBoxService,
                    public IDialogService,
                    public IModalService,
                    public IShellService,
                    public ICursorService,
                    public IClockService {
 public:
  TModalResult ShowMessageBox(const TMessageBoxRequest& Request) override;
  std::optional<TFileDialogAnswer> RunFileDialog(const TFileDialogRequest& Request) override;
  std::optional<std::string> RunFolderDialog(const std::string& Caption, const std::string& StartFolder) override;
  std::optional<TColor> RunColorDialog(TColor Initial) override;
  void RunModal(TForm& Form) override;
  void ModalResultChanged(TForm& Form) override;
  int Execute(HWND Owner, const std::string& Operation, const std::string& File, const std::string& Parameters,
              const std::string& Directory, int ShowCmd) override;
  void SetCursor(TCursor Cursor) override;
  std::uint64_t NowMs() override;
  void StartTimer(TTimer* Timer, unsigned IntervalMs) override;
  void StopTimer(TTimer* Timer) override;

 private:
  std::map<TForm*, QEventLoop*> modalLoops_;
  std::map<TTimer*, QTimer*> timers_;
  bool cursorOverridden_ = false;
};

TQtServices& QtServices();

// What the shell's "open" verb does with File. A URL ("scheme://..." or "mailto:...") goes
// to the desktop's handler. "X.exe" is the program X of the program folder. Any other name
// (against Directory, else the program folder; an absolute name as it is, matched without
// regard to case) is a program when it is an executable regular file without an extension,
// else a document for the desktop's handler.
struct TShellTarget {
  enum class TKind { Url, Program, Document, Missing, NoVerb };
  TKind Kind = TKind::Missing;
  std::string Path;  // of a program or document: absolute
};
TShellTarget ClassifyShellTarget(const std::string& Operation, const std::string& File, const std::string& Directory);

// The Qt name filters of a class-library filter list.
std::string QtNameFilter(const TFilterEntry& Entry);
