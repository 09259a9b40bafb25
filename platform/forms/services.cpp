/*
 * Picks, for each forms service, the installed object, or the Qt implementation where none is
 * installed. Message boxes, dialogs and modal runs pass through one wrapper that ends any mouse
 * capture before opening. That wrapper reads g_installed on every call, so a reference taken
 * earlier follows a later install. The shell, cursor and clock accessors return the chosen object
 * itself, so a kept reference stays with that object.
 */
#include "platform/forms/services.h"

#include "platform/forms/control.h"
#include "platform/forms/qt_services.h"

namespace {

TFormsServices g_installed;

template <class T>
T& Pick(T* Installed, T& Fallback) {
  return Installed ? *Installed : Fallback;
}

// The message boxes, dialogs and modal windows in force, each taking the mouse from a
// press in progress before it opens.
class TPressEndingModals final : public IMessageBoxService, public IDialogService, public IModalService {
 public:
  TModalResult ShowMessageBox(const TMessageBoxRequest& Request) override {
    // The capture is cancelled before the service is even chosen, so an installed fake also runs
    // with no capture in progress.
    CancelMouseCapture();
    return Pick<IMessageBoxService>(g_installed.MessageBoxes, QtServices()).ShowMessageBox(Request);
  }
  std::optional<TFileDialogAnswer> RunFileDialog(const TFileDialogRequest& Request) override {
    CancelMouseCapture();
    return Dialogs().RunFileDialog(Request);
  }
  std::optional<std::string> RunFolderDialog(const std::string& Caption, const std::string& StartFolder) override {
    CancelMouseCapture();
    return Dialogs().RunFolderDialog(Caption, StartFolder);
  }
  std::optional<TColor> RunColorDialog(TColor Initial) override {
    CancelMouseCapture();
    return Dialogs().RunColorDialog(Initial);
  }
  void RunModal(TForm& Form) override {
    CancelMouseCapture();
    Modal().RunModal(Form);
  }
  // No capture is cancelled here, because this reports a result and opens nothing.
  void ModalResultChanged(TForm& Form) override { Modal().ModalResultChanged(Form); }

 private:
  static IDialogService& Dialogs() { return Pick<IDialogService>(g_installed.Dialogs, QtServices()); }
  static IModalService& Modal() { return Pick<IModalService>(g_installed.Modal, QtServices()); }
};

TPressEndingModals& PressEndingModals() {
  // Built on first use; all three accessors hand out this same object.
  static TPressEndingModals modals;
  return modals;
}

}  // namespace

TFormsServices InstallFormsServices(const TFormsServices& Services) {
  FORMS_GUI_ONLY();
  // The previous set is returned by value. Installing {} and then reinstalling what comes back is
  // how a caller reads and edits the set in force.
  TFormsServices previous = g_installed;
  g_installed = Services;
  return previous;
}

IMessageBoxService& MessageBoxService() { return PressEndingModals(); }
IDialogService& DialogService() { return PressEndingModals(); }
IModalService& ModalService() { return PressEndingModals(); }
IShellService& ShellService() { return Pick<IShellService>(g_installed.Shell, QtServices()); }
ICursorService& CursorService() { return Pick<ICursorService>(g_installed.Cursor, QtServices()); }
IClockService& ClockService() { return Pick<IClockService>(g_installed.Clock, QtServices()); }

int ShellExecute(HWND Owner, const std::string& Operation, const std::string& File, const std::string& Parameters,
                 const std::string& Directory, int ShowCmd) {
  FORMS_GUI_ONLY();
  return ShellService().Execute(Owner, Operation, File, Parameters, Directory, ShowCmd);
}
