#pragma once
// The application object and the screen: the title, the forms in creation order, the
// main loop that also drains the engine's main-thread queue, and the exception handler
// that shows a message box.
//
// There is one TApplication per process (the global Application); it makes the
// QApplication when none exists yet. Creating it installs the main-loop wake hook of the
// message layer and the application exception handler; freeing it takes both out again.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/services.h"

class QApplication;
class QObject;

// Flags of MessageBox (the platform's values).
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_RETRYCANCEL = 0x05;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A message box in the platform's shape; returns IDOK .. IDNO. Owner may be null.
int MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Flags);

class TApplication : public TComponent {
 public:
  TApplication();
  std::string ClassName() const override { return "TApplication"; }

  void Initialize() {}
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value);

  // Makes a form owned by the application and runs its OnCreate. The first form made
  // this way becomes the main form.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    T* form = new T(this, std::forward<Args>(args)...);
    form->AfterConstruction();
    if (!mainForm_) mainForm_ = form;
    return form;
  }
  TForm* GetMainForm() const { return mainForm_; }
  // Every live form, in the order they were made.
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int Index) const { return forms_.at(static_cast<std::size_t>(Index)); }
  // The form a message box or dialog opened now serves, which owns it so that it stacks in
  // front of it: the form of the latest press (a press into a box or dialog counts for the
  // form that one serves), else the active form; else the last made of the showing forms
  // that stay on top (no window manager tells which is active); else the main form when it
  // shows; else none.
  TForm* ServedForm() const;

  // Shows the main form and runs the event loop until Terminate; the exit code for main.
  int Run();
  void Terminate();
  bool GetTerminated() const { return terminated_; }
  // What Run gives back: 0 unless something set another code (a close that could not do
  // all it was asked, with nobody there to tell).
  int GetExitCode() const { return exitCode_; }
  void SetExitCode(int Value) { exitCode_ = Value; }
  // Handles the window events and the main-thread messages waiting now.
  void ProcessMessages();

  // What happens to an exception that escaped a handler: OnException when assigned,
  // else a message box (nothing for EAbort). Safe from any thread: off the GUI thread
  // the handling is queued to it.
  void HandleException(std::exception_ptr Error);
  // The error box of the class library: the message (with a full stop added unless it
  // ends in punctuation), titled with the application title, one OK button.
  void ShowException(const std::string& Message);
  std::function<void(TObject* Sender, std::exception_ptr Error)> OnException;

  int MessageBox(const std::string& Text, const std::string& Caption, UINT Flags);

 protected:
  ~TApplication() override;
  void BeforeDestruction() override;

 private:
  friend class TForm;
  void RegisterForm(TForm* Form);
  void UnregisterForm(TForm* Form);

  QApplication* ownQApp_ = nullptr;
  QObject* dispatcher_ = nullptr;
  // Sees the user's presses and the windows' activations for ServedForm.
  QObject* inputWatch_ = nullptr;
  // The top-level widget of the latest mouse or key press while the program stays in use
  // (the press's window may be made the active one only after its click has run).
  const QWidget* pressedWindow_ = nullptr;
  // Keeps the windows that stay on top in front, with or without a window manager.
  QObject* stayOnTopKeeper_ = nullptr;
  std::string title_;
  TForm* mainForm_ = nullptr;
  std::vector<TForm*> forms_;
  bool terminated_ = false;
  int exitCode_ = 0;
};

extern TApplication* Application;

// The screen: its size, the work area and the mouse cursor of the whole program.
class TScreen {
 public:
  int GetWidth() const;
  int GetHeight() const;
  TRect GetWorkAreaRect() const;
  TCursor GetCursor() const { return cursor_; }
  void SetCursor(TCursor Value);

 private:
  TCursor cursor_ = TCursor::crDefault;
};

extern TScreen* Screen;
