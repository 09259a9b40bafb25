// The program's save dialogs ask before they take the name of a file that is there, about
// the name that will be written: a name typed without its extension is asked about with the
// extension the dialog adds. On no, the file stays byte for byte, nothing is written, and the
// dialog shows again with the name as typed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/program_fixture.h"
#include "app/support/tool_window.h"
#include "app/windows/convert_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/player_form.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/pack_buttons.h"
#include "support/file_text.h"
#include "support/programs_on_path.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// The user in a save dialog: types Typed (a name in Folder), is asked whether Written may be
// replaced, says no, and cancels the dialog shown again.
struct TUser {
  std::string Folder, Typed, Written;

  void Script(formstest::FormsTestEnvironment& Env) const {
    Env.Dialogs.ExpectFile(std::vector<std::string>{Folder + "/" + Typed});
    Env.MessageBoxes.Expect("The file " + Folder + "/" + Written + " is already there.\n\nReplace it?", mrNo);
    Env.Dialogs.ExpectFile(std::nullopt);
  }
  void Check(formstest::FormsTestEnvironment& Env) const {
    Env.Dialogs.VerifyDone();
    Env.MessageBoxes.VerifyDone();
    const auto& Requests = Env.Dialogs.FileRequests();
    ASSERT_GE(Requests.size(), 2u);
    EXPECT_EQ(TFileDialogKind::fdSave, Requests.back().Kind);
    EXPECT_EQ(Typed, Requests.back().FileName) << "shown again with the name typed";
    EXPECT_EQ(Folder, Requests.back().InitialDir);
  }
};

std::string WriteTone(const std::string& Name) {
  wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(4410, 8000));
  return Name;
}

TEST(SaveDialogs, ANameThatIsThereOnceTheExtensionIsAddedIsAskedAboutAndKeptOnNo) {
  testsupport::TempDir Dir;
  const std::string Folder = Dir.Path().string();
  const struct {
    const char* Name;
    const char* Typed;
    const char* Written;
    // Opens the window's save dialog as User answers it, and checks that nothing runs.
    std::function<void(const TUser& User)> Save;
  } Cases[] = {
      {"Mp3 to Wave", "victim", "victim.wav",
       [&](const TUser& User) {
         TToolWindow<TfConvert> Tool;
         Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{WriteTone(Folder + "/song.wav")});
         User.Script(Tool.Env());
         Tool.Driver().Click("btnConvert");
         EXPECT_FALSE(Tool.Window()->Running());
         EXPECT_EQ("", Tool.Window()->labDec->GetCaption());
         User.Check(Tool.Env());
         fs::remove(Folder + "/song.wav");
       }},
      {"Normalize", "victim", "victim.wav",
       [&](const TUser& User) {
         TToolWindow<TfNormalize> Tool;
         const std::string Source = Folder + "/quiet.wav";
         wavefixture::WriteWav(Source, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(4410, 4000));
         Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
         User.Script(Tool.Env());
         Tool.Driver().Click("btnFile");
         Tool.PumpUntil([&] { return !Tool.Window()->Running(); });
         EXPECT_EQ("", Tool.Window()->labdest->GetCaption());
         User.Check(Tool.Env());
         fs::remove(Source);
       }},
      {"Save Project File", "p1", "p1.prj",
       [&](const TUser& User) {
         TProgramFolders Folders;
         TProgramRun Run;
         Run.Start();
         User.Script(Run.Env());
         Run.Driver().ClickMenu("N1");
         User.Check(Run.Env());
       }},
      {"record file", "victim", "victim.wav",
       [&](const TUser& User) {
         TProgramFolders Folders;
         TProgramRun Run;
         Run.Start();
         TFrmWavFile* Player = Run.Windows().FrmWavFile;
         Player->Show();
         User.Script(Run.Env());
         formstest::FormDriver(Player).Click("btn_Rec_File");
         EXPECT_FALSE(Player->btn_Rec->GetEnabled()) << "no record file chosen";
         User.Check(Run.Env());
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Written = Folder + "/" + C.Written;
    const riffbytes::Bytes Mine = {'m', 'i', 'n', 'e'};
    riffbytes::WriteFile(Written, Mine);
    C.Save(TUser{Folder, C.Typed, C.Written});
    EXPECT_EQ(Mine, riffbytes::ReadFile(Written));
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{C.Written}, Names) << "nothing else was written";
    fs::remove(Written);
  }
}

// The recorder's dialog of the running program through the desktop's own file dialog and
// message box on a virtual X server (record/record_dialog_on_x.cpp): "victim" typed where
// victim.wav is brings one question, about victim.wav; on No the dialog shows again with the
// name typed, and once it is cancelled the recorder has no file and victim.wav is as it was.
TEST(RecordDialogOnX, ABareNameIsAskedAboutWithItsExtensionAndKeptOnNo) {
  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the dialog on";
  testsupport::TempDir Dir;
  const std::string Victim = Dir.File("victim.wav");
  const riffbytes::Bytes Mine = {'m', 'i', 'n', 'e'};
  riffbytes::WriteFile(Victim, Mine);
  testsupport::TempDir Logs;
  const std::string Log = Logs.File("log"), Errors = Logs.File("errors");
  const std::string Command = testsupport::OnXServer(xvfbRun) + testsupport::ShellQuoted(RECORD_DIALOG_ON_X) + " " +
                              testsupport::ShellQuoted(Dir.Path().string()) + " victim >" +
                              testsupport::ShellQuoted(Log) + " 2>" + testsupport::ShellQuoted(Errors);
  const int Status = std::system(Command.c_str());
  const std::string Output = testsupport::FileText(Log);
  ASSERT_TRUE(Status != -1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Output << testsupport::FileText(Errors);
  EXPECT_EQ("dialog \n"
            "question The file " + Victim + " is already there.\\n\\nReplace it?\n"
            "dialog victim\n"
            "record file \n",
            Output)
      << testsupport::FileText(Errors);
  EXPECT_EQ(Mine, riffbytes::ReadFile(Victim));
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Dir.Path())) Names.push_back(E.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"victim.wav"}, Names) << "nothing was recorded";
}

}  // namespace
