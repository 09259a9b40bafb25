// Runs a save dialog object of the forms layer on whatever display Qt was given, through the
// desktop's own file dialog and message box, and answers them as a user does: types Typed
// into the dialog's name field and presses its Save button, says No to every question, and
// cancels the dialog when it shows again:
//   save_dialog_on_x <folder> <default extension> <typed name>
// One line per window shown, "dialog <text of its name field>" or "question <text>" (line
// breaks written as \n), then "chosen <name>" or "cancelled". Exit code 0 when every window
// was answered.
#include <cstdio>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/forms/application.h"
#include "platform/forms/dialogs.h"

// Font and desktop-bus libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

void Say(const char* What, const QString& Text) {
  std::string line = Text.toStdString();
  for (std::string::size_type at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2) line.replace(at, 1, "\\n");
  std::printf("%s %s\n", What, line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <folder> <default extension> <typed name>\n", argv[0]);
    return 2;
  }
  TComponentPtr<TApplication> app(new TApplication());
  auto* save = new TSaveDialog(app.get());
  save->SetInitialDir(argv[1]);
  save->SetDefaultExt(argv[2]);
  save->SetFilter(std::string("Files (*.") + argv[2] + ")|*." + argv[2]);
  save->SetOptions(save->GetOptions() | ofOverwritePrompt);
  const QString typed = QString::fromLocal8Bit(argv[3]);

  // Each window is answered once, when it shows; the dialog shown again is cancelled.
  int dialogs = 0;
  QPointer<QWidget> answered;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown || !shown->isVisible() || shown == answered) return;
    answered = shown;
    if (auto* box = qobject_cast<QMessageBox*>(shown)) {
      Say("question", box->text());
      box->button(QMessageBox::No)->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(shown)) {
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      Say("dialog", field ? field->text() : QString());
      if (++dialogs > 1 || !field || !buttons) {
        dialog->reject();
        return;
      }
      field->setText(typed);
      QPushButton* accept = buttons->button(QDialogButtonBox::Save);
      (accept ? accept : buttons->button(QDialogButtonBox::Open))->click();
    }
  });
  answer.start(50);
  if (save->Execute())
    Say("chosen", QString::fromStdString(save->GetFileName()));
  else
    Say("cancelled", QString());
  return 0;
}
