// The main program's saves against what can end or stall a program: a kill -9 at any moment
// of a save, a preset or project file far too large, and the end of a session (a signal to
// the running program). Two instances saving one file at once are the INI file's and the
// store's own tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/logic/preset_file.h"
#include "app/windows/preset_form.h"
#include "app/logic/project_file.h"
#include "app/logic/stored_settings.h"
#include "app/kill/killed_saves.h"
#include "app/support/program_fixture.h"
#include "app/logic/user_data.h"
#include "app/windows/wizard_form.h"
#include "engine/registry_values.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/number_edit.h"
#include "platform/vcl/ini_file.h"
#include "platform/win/file_replace.h"
#include "platform/win/paths.h"
#include "support/file_text.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

std::vector<std::string> Temporaries(const std::string& Folder) {
  std::vector<std::string> Found;
  std::error_code Error;
  for (fs::recursive_directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
    long Pid = 0;
    const std::string Name = It->path().string();
    if (IsTemporaryName(Name, Pid) || IsEarlierTemporaryName(Name, Pid)) Found.push_back(Name);
  }
  return Found;
}

// The saving program of the kill test, started once; it runs the kills.
class TSavingProgram {
 public:
  TSavingProgram() {
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    char* Argv[] = {const_cast<char*>(SAVE_UNTIL_KILLED), nullptr};
    if (posix_spawn(&pid_, SAVE_UNTIL_KILLED, &Actions, nullptr, Argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&Actions);
    ::close(In[0]);
    ::close(Out[1]);
    to_ = ::fdopen(In[1], "w");
    from_ = ::fdopen(Out[0], "r");
  }
  ~TSavingProgram() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // Save Which from round First, killed DelayUs after it began; false when the program failed.
  bool SaveAndKill(std::size_t Which, int First, long DelayUs) {
    if (!to_ || !from_ || pid_ <= 0) return false;
    std::fprintf(to_, "%zu %d %ld\n", Which, First, DelayUs);
    std::fflush(to_);
    char Answer[4] = {};
    return std::fgets(Answer, sizeof Answer, from_) && Answer[0] == 'k';
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

TEST(SavesKilledMidway, EverySaveReadsBackAllOldOrAllNewAndTheNextStartLeavesNoTemporary) {
  // A kill -9 leaves what a crash of the machine would not (the write cache is kept), so the
  // folders may live in memory, where the saves' flushes cost nothing.
  testsupport::ScopedEnv Memory("TMPDIR", fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string());
  TProgramFolders Folders;
  ASSERT_TRUE(SeedUserData());
  const std::string Config = fs::path(RegistryStoreFile(HKEY_CURRENT_USER)).parent_path().string();
  std::mt19937 Random(20261214);
  const std::vector<TSave> All = Saves();
  TSavingProgram Program;
  for (std::size_t Which = 0; Which < All.size(); ++Which) {
    const TSave& Save = All[Which];
    SCOPED_TRACE(Save.What);
    int Mixed = 0, Completed = 0;
    // Kills spread over about six saves' time, however fast this machine saves, and the
    // first save of a process just forked, which is slower.
    const auto Started = std::chrono::steady_clock::now();
    for (int Round = 0; Round < 3; ++Round) Save.Save(Round == 2 ? 0 : -Round - 1);
    const long Span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Started).count();
    std::vector<int> Last = Save.ReadBack();
    // On a loaded machine the saving program saves far slower than this process did just now:
    // until a kill has come after a whole save, the span doubles every 20 kills.
    long Reach = 2 * Span + 20000;
    for (int Kill = 0; Kill < 200; ++Kill) {
      if (Completed == 0 && Kill > 0 && Kill % 20 == 0) Reach *= 2;
      ASSERT_TRUE(Program.SaveAndKill(Which, Kill * 100000 + 1, std::uniform_int_distribution<long>(0, Reach)(Random)));
      const std::vector<int> Now = Save.ReadBack();
      bool Whole = true;
      for (int V : Now) Whole = Whole && V == Now.front();
      if (!Whole) ++Mixed;
      if (Now != Last) ++Completed;
      Last = Now;
      // The next start sweeps what the killed save left.
      RemoveStaleTemporariesOfUserFolders();
      ASSERT_EQ(std::vector<std::string>{}, Temporaries(Folders.DataFolder()));
      ASSERT_EQ(std::vector<std::string>{}, Temporaries(Config));
    }
    EXPECT_EQ(0, Mixed) << "saves read back mixed between two rounds";
    EXPECT_GT(Completed, 0) << "no kill came after a whole save";
  }
}

TEST(SavesKilledMidway, APresetsNameIsListedOnlyOnceItsFadersAreSaved) {
  // The name list and the faders are two files: the faders go first.
  TProgramFolders Folders;
  TProgramRun Run;
  Run.Start();
  Run.Windows().Form2->Close();
  // A preset file that can't be written, whoever runs the test.
  fs::remove(PresetFilePath());
  fs::create_directory(PresetFilePath());
  EXPECT_ANY_THROW(Run.Main()->SavePresetFaders("Unwritable"));
  EXPECT_EQ(std::string::npos, testsupport::FileText(PresetListPath()).find("Unwritable"));
  EXPECT_EQ(-1, Run.Windows().FrmLoad->ComboBox1->Items().IndexOf("Unwritable"));
  fs::remove(PresetFilePath());
}

TEST(TooLargeFiles, AreToldByNameLeftAsTheyAreAndTheProgramStartsOnDefaults) {
  struct Case {
    const char* File;
    std::function<void(TProgramRun&)> Check;
  };
  const std::vector<Case> Cases = {
      {"Equalizer.dat", [](TProgramRun& R) { EXPECT_EQ(0, R.Main()->Sliders[0]->GetPosition()); }},
      {"Equalizer.cob", [](TProgramRun& R) { EXPECT_EQ(0, R.Windows().FrmLoad->ComboBox1->Items().Count()); }},
      {"Project/Default.prj", [](TProgramRun& R) { EXPECT_EQ(6, R.Main()->spQf->GetValue()); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    TProgramFolders Folders;
    const std::string Big = Folders.DataFolder() + "/" + C.File;
    fs::create_directories(fs::path(Big).parent_path());
    // A preset file of 100 MB as a user might find it: sections all the way.
    std::ofstream(Big) << "[Setup]\nQ=50\n[Default]\nFader1=9\n";
    fs::resize_file(Big, 100u << 20);
    {
      TProgramRun Run;
      Run.Env().MessageBoxes.Expect(UserFileTooLargeText(Big) + ".");
      Run.Start();
      Run.Env().MessageBoxes.VerifyDone();
      C.Check(Run);
      Run.Close();
    }
    EXPECT_EQ(100u << 20, fs::file_size(Big)) << "the close leaves it as it was";
  }
}

// The list refused at start is never written from the empty list shown in its place: a save
// keeps its faders, says by name why the list was not changed, and leaves the file as it was.
TEST(TooLargeFiles, AListThatWasNotReadIsNotRewrittenByASave) {
  TProgramFolders Folders;
  const std::string Big = Folders.DataFolder() + "/Equalizer.cob";
  fs::create_directories(Folders.DataFolder());
  std::ofstream(Big) << "Default\r\nRock\r\n";
  fs::resize_file(Big, 100u << 20);
  TProgramRun Run;
  Run.Env().MessageBoxes.Expect(UserFileTooLargeText(Big) + ".");
  Run.Start();
  Run.Driver().Click("LEDLAB");
  formstest::FormDriver Presets(Run.Windows().FrmLoad);
  Presets.Type("ComboBox1", "Mine");
  Run.Env().MessageBoxes.Expect("Unable to write to " + Big + ": it is larger than " +
                                std::to_string(kUserFileSizeLimit >> 20) + " MiB and was not read.");
  Presets.Click("btnSave");
  Run.Env().MessageBoxes.VerifyDone();
  EXPECT_EQ(100u << 20, fs::file_size(Big));
  EXPECT_EQ("Default\r\nRock\r\n", testsupport::FileText(Big).substr(0, 15));
  EXPECT_TRUE(TIniFile(PresetFilePath()).SectionExists("Mine"));
  Run.Close();
}

TEST(EndOfSession, TheProgramClosesAsTheCloseBoxDoesAndExitsWithZero) {
  for (int Signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(Signal));
    testsupport::TempDir Dir;
    testsupport::ScopedEnv Data("AURALUX_DATA_DIR", Dir.File("data"));
    testsupport::ScopedEnv Config("AURALUX_CONFIG_DIR", Dir.File("config"));
    testsupport::ScopedEnv Home("AURALUX_HOME", BUILT_PROGRAM_FOLDER);
    // A default project of the user's without the keys only a close writes.
    fs::create_directories(Dir.File("data/Project"));
    std::ofstream(Dir.File("data/Project/Default.prj")) << "[Setup]\nQ=6\n";
    const int Status = testsupport::RunUntilSignalled(std::string(BUILT_PROGRAM_FOLDER) + "/auralux", Signal);
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(Status));
    // The close's saves: the store's window size, the dialogs' folders in the preset file.
    EXPECT_NE(-1, ReadMainInteger(storekey::Hei, -1));
    EXPECT_NE(-1, ReadMainInteger(storekey::SampleRate, -1));
    EXPECT_TRUE(TIniFile(Dir.File("data/Equalizer.dat")).ValueExists("SaveDlg", "InitialDir"));
    EXPECT_TRUE(TIniFile(Dir.File("data/Project/Default.prj")).ValueExists("AnaSetup", "cb_low"));
  }
}

// A close a signal started has nobody to answer a box: with the preset file unwritable (a
// folder in its place, which root can't write either) the program tells so on standard
// error, saves the rest and ends by itself, with exit code 1.
TEST(EndOfSession, ASaveThatFailsIsToldOnStandardErrorAndTheProgramStillEnds) {
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(Signal));
    testsupport::TempDir Dir;
    testsupport::ScopedEnv Data("AURALUX_DATA_DIR", Dir.File("data"));
    testsupport::ScopedEnv Config("AURALUX_CONFIG_DIR", Dir.File("config"));
    testsupport::ScopedEnv Home("AURALUX_HOME", BUILT_PROGRAM_FOLDER);
    fs::create_directories(Dir.File("data/Equalizer.dat"));
    const int Status =
        testsupport::RunUntilSignalled(std::string(BUILT_PROGRAM_FOLDER) + "/auralux", Signal, Dir.File("errors"));
    ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
    EXPECT_EQ(1, WEXITSTATUS(Status));
    EXPECT_NE(std::string::npos, testsupport::FileText(Dir.File("errors"))
                                     .find("auralux: Unable to write to " + Dir.File("data/Equalizer.dat") + ".\n"))
        << testsupport::FileText(Dir.File("errors"));
    EXPECT_NE(-1, ReadMainInteger(storekey::Hei, -1));
    EXPECT_TRUE(TIniFile(Dir.File("data/Project/Default.prj")).ValueExists("AnaSetup", "cb_low"));
    EXPECT_TRUE(fs::is_directory(Dir.File("data/Equalizer.dat")));
  }
}

}  // namespace
