// The menu's hand-offs to other programs: each opens its document, page or program by its
// full name through the shell, without parameters; what is missing is named in a message
// and starts nothing. The shell is the test's fake, so nothing really starts.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/logic/shell_open.h"
#include "app/windows/skins_form.h"
#include "app/windows/splash_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/skin.h"
#include "platform/forms/timer.h"
#include "platform/win/paths.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// An executable file that stands for a program.
std::string FakeProgram(const fs::path& File) {
  // Creates the parent folder first, so the fake can go into a fresh temporary folder or into the
  // program folder.
  fs::create_directories(File.parent_path());
  // The file is a shell script that only exits with 0; the temporary stream closes it before its
  // permissions change.
  std::ofstream(File) << "#!/bin/sh\nexit 0\n";
  // Replaces the permissions with read, write and execute for the owner alone, which makes the
  // script executable.
  fs::permissions(File, fs::perms::owner_all);
  return File.string();
}

// A program in real time on the virtual devices: both devices open, the scan running.
void StartInRealTime(TProgramRun& Run) {
  // The devices and the setup flag go into the store before Start, so the program starts with
  // them.
  WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
  WriteMainInteger(storekey::DeviceIdOut, OutputDevice(kVirtualSilentOutput));
  WriteMainInteger(storekey::SoundSetupOkay, 1);
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  Run.Start();
}

// Cases run in order, and the ripper comes last: it closes both devices, which every earlier case
// expects to stay open.
TEST(Launching, EachCommandOpensItsTargetByFullNameWithoutParameters) {
  TProgramFolders folders;
  testsupport::TempDir bin;
  const std::string mixer = FakeProgram(bin.Path() / "pavucontrol");
  // The relative entry comes first and a missing folder last, so the expected file (the mixer's
  // full name in bin) shows that the lookup walks PATH and gives a full name.
  testsupport::ScopedEnv path("PATH", "relative/bin:" + bin.Path().string() + ":/nonexistent");
  const std::string ripper = FakeProgram(folders.ProgramFolder() + "/discgrab");
  const std::string program = folders.ProgramFolder();
  TProgramRun run;
  StartInRealTime(run);
  TForm1* m = run.Main();
  // Real time must already be running, since each case then checks whether its hand-off left it
  // running or stopped it.
  ASSERT_NE(nullptr, m->MMWaveIn1->GetHandle());

  const struct {
    const char* menu;
    std::string file;
    const char* message;  // shown before the call
  } cases[] = {
      {"Help1", program + "/Help/Sonobrite.html", nullptr},
      {"Setup2", program + "/Stereomix/index.html", nullptr},
      {"QuelmarkHomepage1", "https://www.quelmark.example/", nullptr},
      {"ContactQuelmark1", "MAILTO:support@quelmark.example", nullptr},
      {"Setup1", mixer, "Please choose the Input for Line-In Device\n"
                        "Possible is : CD-Line In, Microphone In, Midi In, Audio In ...\n\n"
                        "Check ATTRIBUTE and then RECORD ...\n\n"
                        "You have to select and level the Input !"},
      {"CopyfromCD1", ripper, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    auto& shell = run.Env().Shell;
    // Each case starts from no calls, so index 0 below is that case's own call.
    shell.Calls.clear();
    if (c.message) run.Env().MessageBoxes.Expect(c.message);
    bool ripperStepsDone = false;
    // Runs at the moment the shell is called, so it records the state the ripper starts into, not
    // the state after the click returns.
    shell.OnCall = [&](const formstest::FakeShell::Call&) {
      ripperStepsDone = !m->btn_play->GetDown() && m->btn_stop->GetDown() && !m->TimScan->GetEnabled() &&
                        m->MMWaveIn1->GetHandle() == nullptr && m->MMWaveOut1->GetHandle() == nullptr;
    };
    run.Driver().ClickMenu(c.menu);
    run.Env().MessageBoxes.VerifyDone();
    ASSERT_EQ(1u, shell.Calls.size());
    EXPECT_EQ("open", shell.Calls[0].Operation);
    EXPECT_EQ(c.file, shell.Calls[0].File);
    EXPECT_EQ("", shell.Calls[0].Parameters);
    EXPECT_EQ("", shell.Calls[0].Directory);
    EXPECT_EQ(SW_SHOWNORMAL, shell.Calls[0].ShowCmd);
    // Only the ripper's hand-off stops the equalizer and closes the devices; the other hand-offs
    // must leave the input open.
    if (std::string(c.menu) == "CopyfromCD1") {
      EXPECT_TRUE(ripperStepsDone) << "the equalizer stopped and both devices closed before the ripper starts";
    } else {
      EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle()) << "the other hand-offs leave real time running";
    }
  }
}

TEST(Launching, WhatIsMissingIsNamedAndNothingStarts) {
  TProgramFolders folders;
  testsupport::TempDir emptyBin;
  // PATH names only an empty folder, so no volume control can be found and Setup1 shows
  // kNoVolumeControlText.
  testsupport::ScopedEnv path("PATH", emptyBin.Path().string());
  const std::string program = folders.ProgramFolder();
  // Without these folders the help page and the Stereo Mix guide are missing from the program
  // folder.
  fs::remove(program + "/Help");
  fs::remove(program + "/Stereomix");
  const fs::path before = fs::current_path();
  // A folder that holds the documents must not stand in for the program folder.
  fs::current_path(AURALUX_SOURCE_DIR "/data");
  TProgramRun run;
  StartInRealTime(run);
  TForm1* m = run.Main();
  const struct {
    const char* menu;
    std::string message;
  } cases[] = {
      {"Help1", MissingProgramFileText(program + "/Help/Sonobrite.html")},
      {"Setup2", MissingProgramFileText(program + "/Stereomix/index.html")},
      {"CopyfromCD1", MissingProgramFileText(program + "/discgrab")},
      {"Setup1", kNoVolumeControlText},
  };
  // After each box, nothing may reach the shell, and play and input must stay as they were before
  // the click.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    run.Env().MessageBoxes.Expect(c.message);
    run.Driver().ClickMenu(c.menu);
    run.Env().MessageBoxes.VerifyDone();
    EXPECT_TRUE(run.Env().Shell.Calls.empty());
    EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle()) << "the program goes on as it was";
    EXPECT_TRUE(m->btn_play->GetDown());
  }
  // Restores the working folder so later tests run where they began.
  fs::current_path(before);
}

TEST(Launching, ADesktopThatCannotOpenAnAddressIsTold) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  run.Windows().Form2->Close();
  // The fake shell gives back 31 for the call, and the message box with CannotOpenText is
  // expected.
  run.Env().Shell.Result = 31;
  run.Env().MessageBoxes.Expect(CannotOpenText("https://www.quelmark.example/"));
  run.Driver().ClickMenu("QuelmarkHomepage1");
  run.Env().MessageBoxes.VerifyDone();
  // The open was attempted once; the box follows that attempt.
  EXPECT_EQ(1u, run.Env().Shell.Calls.size());
}

TEST(ProgramFolder, TheBuildShipsEveryFileTheProgramOpensBesideIt) {
  // The names resolve against the build's program folder through this variable.
  testsupport::ScopedEnv home("AURALUX_HOME", BUILT_PROGRAM_FOLDER);
  for (const char* name : {kHelpPage, kStereoMixGuide, kSplashPicture, kRipperProgram})
    EXPECT_TRUE(fs::is_regular_file(ResolveProgramPath(name))) << name;
  // Every skin item's file must load as a skin without throwing.
  for (int item = 0; item < kSkinItemCount; ++item)
    EXPECT_NO_THROW(TSkin::LoadFromFile(ResolveProgramPath(SkinFileOfItem(item)))) << SkinFileOfItem(item);
}

}  // namespace
