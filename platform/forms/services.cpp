#include "platform/forms/services.h"

#include "platform/forms/control.h"
#include "platform/forms/qt_services.h"

namespace {

TFormsServices g_installed;

template <class T>
T& Pick(T* Installed, T& Fallback) {
  return Installed ? *Installed : Fallback;
}

}  // namespace

TFormsServices InstallFormsServices(const TFormsServices& Services) {
  FORMS_GUI_ONLY();
  TFormsServices previous = g_installed;
  g_installed = Services;
  return previous;
}

IMessageBoxService& MessageBoxService() { return Pick<IMessageBoxService>(g_installed.MessageBoxes, QtServices()); }
IDialogService& DialogService() { return Pick<IDialogService>(g_installed.Dialogs, QtServices()); }
IModalService& ModalService() { return Pick<IModalService>(g_installed.Modal, QtServices()); }
IShellService& ShellService() { return Pick<IShellService>(g_installed.Shell, QtServices()); }
ICursorService& CursorService() { return Pick<ICursorService>(g_installed.Cursor, QtServices()); }
IClockService& ClockService() { return Pick<IClockService>(g_installed.Clock, QtServices()); }

int ShellExecute(HWND Owner, const std::string& Operation, const std::string& File, const std::string& Parameters,
                 const std::string& Directory, int ShowCmd) {
  FORMS_GUI_ONLY();
  return ShellService().Execute(Owner, Operation, File, Parameters, Directory, ShowCmd);
}
