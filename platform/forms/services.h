#pragma once
// The services behind which the forms layer reaches the desktop: message boxes, file,
// folder and colour dialogs, the modal loop of ShowModal, the shell, the mouse cursor and
// the clock that drives TTimer.
//
// The programs run on the Qt implementations (installed by default). Tests install
// fakes that answer from a script and record what was asked, so nothing ever waits for
// a person. Every service is called on the GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/graphics.h"
#include "platform/win/types.h"

class TForm;
class TTimer;

// Modal results (the same numbers as the message-box answers IDOK .. IDNO).
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, as a bit set.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;

struct TMessageBoxRequest {
  std::string Caption;
  std::string Text;
  TMsgDlgType Type = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = mbOK;
  // The button Enter presses: one of Buttons, or 0 for the first of them.
  TMsgDlgButtons DefaultButton = 0;
};

// One entry of a dialog filter: "Wave-Files (*.wav)" with the patterns {"*.wav"}.
struct TFilterEntry {
  std::string Description;
  std::vector<std::string> Patterns;
};

enum class TFileDialogKind { fdOpen, fdSave };

struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::fdOpen;
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
  std::vector<TFilterEntry> Filters;
  int FilterIndex = 1;  // counted from 1, as the class library counts it
  bool MultiSelect = false;
  bool FileMustExist = false;
  // The pack's wave dialogs: the file under the cursor may be listened to on the wave
  // output device PreviewDeviceID (-1: the default device) before the dialog closes.
  bool Preview = false;
  int PreviewDeviceID = -1;
};

struct TFileDialogAnswer {
  std::vector<std::string> Files;  // one or more full names
  int FilterIndex = 1;
};

enum class TCursor { crDefault, crHourGlass, crArrow, crHandPoint, crSizeWE };

class IMessageBoxService {
 public:
  virtual ~IMessageBoxService() = default;
  // The modal result of the button pressed (mrCancel when the box was closed otherwise).
  virtual TModalResult ShowMessageBox(const TMessageBoxRequest& Request) = 0;
};

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // Nothing when the user cancelled.
  virtual std::optional<TFileDialogAnswer> RunFileDialog(const TFileDialogRequest& Request) = 0;
  virtual std::optional<std::string> RunFolderDialog(const std::string& Caption, const std::string& StartFolder) = 0;
  virtual std::optional<TColor> RunColorDialog(TColor Initial) = 0;
};

class IModalService {
 public:
  virtual ~IModalService() = default;
  // Runs Form modally until TForm::EndModalRequested() says it may end; the form is
  // visible while this runs and ShowModal hides it afterwards.
  virtual void RunModal(TForm& Form) = 0;
  // Called by the form when its ModalResult became non-zero.
  virtual void ModalResultChanged(TForm& Form) = 0;
};

class IShellService {
 public:
  virtual ~IShellService() = default;
  // ShellExecute's contract: a value above 32 on success, else the failure code
  // (2 file not found, 3 path not found, 31 no application for the document).
  virtual int Execute(HWND Owner, const std::string& Operation, const std::string& File,
                      const std::string& Parameters, const std::string& Directory, int ShowCmd) = 0;
};

class ICursorService {
 public:
  virtual ~ICursorService() = default;
  virtual void SetCursor(TCursor Cursor) = 0;
};

class IClockService {
 public:
  virtual ~IClockService() = default;
  // Milliseconds on a steady clock.
  virtual std::uint64_t NowMs() = 0;
  // (Re)starts Timer's period; its Fire() is called every IntervalMs on the GUI thread
  // until StopTimer.
  virtual void StartTimer(TTimer* Timer, unsigned IntervalMs) = 0;
  virtual void StopTimer(TTimer* Timer) = 0;
};

struct TFormsServices {
  IMessageBoxService* MessageBoxes = nullptr;
  IDialogService* Dialogs = nullptr;
  IModalService* Modal = nullptr;
  IShellService* Shell = nullptr;
  ICursorService* Cursor = nullptr;
  IClockService* Clock = nullptr;
};

// The services in force; a member left null is served by the Qt implementation.
// Installing returns the previous set so a test can put it back. The caller keeps the
// objects alive while they are installed.
TFormsServices InstallFormsServices(const TFormsServices& Services);
IMessageBoxService& MessageBoxService();
IDialogService& DialogService();
IModalService& ModalService();
IShellService& ShellService();
ICursorService& CursorService();
IClockService& ClockService();

// ShellExecute over the installed shell service. Operation "open" on a document or URL
// opens it with the desktop's handler; on "X.exe" it starts the program X of the program
// folder, detached. ShowCmd values of the platform (SW_SHOWNORMAL = 1) are accepted.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
int ShellExecute(HWND Owner, const std::string& Operation, const std::string& File, const std::string& Parameters,
                 const std::string& Directory, int ShowCmd);
