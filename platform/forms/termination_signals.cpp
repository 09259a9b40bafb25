#include "platform/forms/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/forms/application.h"
#include "platform/forms/control.h"

namespace {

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
