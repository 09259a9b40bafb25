// Starts the main program on whatever display Qt was given, with the desktop's own file dialog
// and message boxes, opens the player and clicks "Select record file"; answers the recorder's
// save dialog as a user does (platform/forms/x/typed_answers.h):
//   record_dialog_on_x <folder> <typed name>
// One line per window shown, then "record file <the name the recorder took, or nothing>".
#include <QString>

#include "app/support/program_fixture.h"
#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/windows/wizard_form.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/forms/x/typed_answers.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <typed name>\n", argv[0]);
    return 2;
  }
  apptest::TProgramFolders folders;
  apptest::TProgramRun run;
  const TFormsServices fakes = run.UseDesktopDialogs();
  run.Start();
  run.Windows().Form2->Close();
  run.Main()->MMWaveSaveDialog1->SetInitialDir(argv[1]);
  TFrmWavFile* player = run.Windows().FrmWavFile;
  player->Show();
  {
    const xanswers::TTypedAnswers user(QString::fromLocal8Bit(argv[2]));
    formstest::FormDriver(player).Click("btn_Rec_File");
  }
  xanswers::Say("record file",
                QString::fromStdString(player->btn_Rec->GetEnabled() ? player->lab_recFile->GetCaption() : ""));
  InstallFormsServices(fakes);
  return 0;
}
