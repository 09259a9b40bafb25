#include "platform/forms/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/forms/application.h"
#include "platform/forms/control.h"
#include "platform/forms/services.h"

namespace {

// The boxes and dialogs of a close that a signal started: nobody is there to answer them,
// and a session that ends does not wait. A box's text goes to standard error, and the box is
// answered as closing it would (Cancel, else No, else Abort, else OK); a box means something
// was not done as asked, so the program then ends with exit code 1. Dialogs are cancelled.
class TUnattendedClose final : public IMessageBoxService, public IDialogService {
 public:
  TModalResult ShowMessageBox(const TMessageBoxRequest& Request) override {
    const std::string Program = QCoreApplication::applicationName().toStdString();
    std::fprintf(stderr, "%s: %s\n", Program.c_str(), Request.Text.c_str());
    std::fflush(stderr);
    if (Application) Application->SetExitCode(1);
    if (Request.Buttons & mbCancel) return mrCancel;
    if (Request.Buttons & mbNo) return mrNo;
    if (Request.Buttons & mbAbort) return mrAbort;
    return mrOk;
  }
  std::optional<TFileDialogAnswer> RunFileDialog(const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> RunFolderDialog(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<TColor> RunColorDialog(TColor) override { return std::nullopt; }
};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

// Async-signal-safe only: write, sigaction and errno.
void OnSignal(int Signal) {
  const int savedErrno = errno;
  // The next one of them, during the close, ends the process as it would have without us.
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  for (int s : kSignals) ::sigaction(s, &dflt, nullptr);
  const char byte = static_cast<char>(Signal);
  [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  errno = savedErrno;
}

void CloseProgram() {
  char byte;
  while (::read(g_pipe[0], &byte, 1) > 0) {
  }
  if (!Application) return;
  // From here to the end of the process nothing waits for a person.
  static TUnattendedClose unattended;
  TFormsServices services = InstallFormsServices({});
  services.MessageBoxes = &unattended;
  services.Dialogs = &unattended;
  InstallFormsServices(services);
  // Modal windows first, as Cancel; their loops end once this handler has returned.
  for (int i = Application->FormCount() - 1; i >= 0; --i)
    if (Application->Forms(i)->IsModal()) Application->Forms(i)->Close();
  if (TForm* main = Application->GetMainForm()) main->Close();
  else Application->Terminate();
}

}  // namespace

void CloseOnTerminationSignals() {
  FORMS_GUI_ONLY();
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { CloseProgram(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The other two wait while the handler runs, so it sees one of them at a time.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}
