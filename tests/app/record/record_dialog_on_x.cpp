// Starts the main program on whatever display Qt was given, with the desktop's own file dialog
// and message boxes, opens the player and clicks "Select record file"; answers as a user does:
// types Typed into the dialog's name field and presses its Save button, says No to every
// question, and cancels the dialog when it shows again:
//   record_dialog_on_x <folder> <typed name>
// One line per window shown, "dialog <text of its name field>" or "question <text>" (line
// breaks written as \n), then "record file <the name the recorder took, or nothing>". Exit
// code 0 when every window was answered.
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

#include "app/support/program_fixture.h"
#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/windows/wizard_form.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/wave_dialogs.h"

namespace {

void Say(const char* What, const QString& Text) {
  std::string line = Text.toStdString();
  for (std::string::size_type at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2) line.replace(at, 1, "\\n");
  std::printf("%s %s\n", What, line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <typed name>\n", argv[0]);
    return 2;
  }
  apptest::TProgramFolders folders;
  apptest::TProgramRun run;
  // Boxes and dialogs of Qt itself; the clock, shell and cursor stay fakes.
  TFormsServices services;
  services.Shell = &run.Env().Shell;
  services.Cursor = &run.Env().Cursor;
  services.Clock = &run.Env().Clock;
  const TFormsServices fakes = InstallFormsServices(services);
  run.Start();
  run.Windows().Form2->Close();
  run.Main()->MMWaveSaveDialog1->SetInitialDir(argv[1]);
  TFrmWavFile* player = run.Windows().FrmWavFile;
  player->Show();
  const QString typed = QString::fromLocal8Bit(argv[2]);

  // Each window is answered once, when it shows; the dialog shown again is cancelled.
  int dialogs = 0;
  bool answeredAll = true;
  QPointer<QWidget> answered;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown || !shown->isVisible() || shown == answered) return;
    answered = shown;
    if (auto* box = qobject_cast<QMessageBox*>(shown)) {
      Say("question", box->text());
      QAbstractButton* no = box->button(QMessageBox::No);
      answeredAll = answeredAll && no;
      (no ? no : box->escapeButton())->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(shown)) {
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      Say("dialog", field ? field->text() : QString());
      QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
      if (++dialogs > 1 || !field || !save) {
        answeredAll = answeredAll && dialogs > 1;
        dialog->reject();
        return;
      }
      field->setText(typed);
      save->click();
    }
  });
  answer.start(50);
  formstest::FormDriver(player).Click("btn_Rec_File");
  answer.stop();
  Say("record file", QString::fromStdString(player->btn_Rec->GetEnabled() ? player->lab_recFile->GetCaption() : ""));
  InstallFormsServices(fakes);
  return answeredAll ? 0 : 1;
}
