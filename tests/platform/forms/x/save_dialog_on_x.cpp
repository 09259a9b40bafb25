// Runs a save dialog object of the forms layer on whatever display Qt was given, through the
// desktop's own file dialog and message box, and answers them as a user does
// (typed_answers.h):
//   save_dialog_on_x <folder> <default extension> <typed name>
// One line per window shown, then "chosen <name>" or "cancelled". Exit code 0 when every
// window was answered.
#include <QApplication>

#include "platform/forms/application.h"
#include "platform/forms/dialogs.h"
#include "typed_answers.h"

// Font and desktop-bus libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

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
  const xanswers::TTypedAnswers user(QString::fromLocal8Bit(argv[3]));
  if (save->Execute())
    xanswers::Say("chosen", QString::fromStdString(save->GetFileName()));
  else
    xanswers::Say("cancelled", QString());
  return 0;
}
