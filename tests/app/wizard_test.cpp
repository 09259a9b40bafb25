// The sound setup wizard: its steps unlock one after another through the device dialogs
// and the three-second test, its confirmation decides what the next start does, and its
// installer and guide buttons open files of the program folder only.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/logic/shell_open.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
using formstest::FormDriver;

// What a user sees of the steps: which controls can be used and which are shown.
struct TStepState {
  bool Input, Output, Test, Confirm;  // Button2, Button3, Button4, RadioGroup1 enabled
  bool InputShown, OutputShown;       // Label2, Label3 visible
};

void ExpectSteps(const TForm2* W, const TStepState& S) {
  EXPECT_EQ(S.Input, W->Button2->GetEnabled()) << "Button2";
  EXPECT_EQ(S.Output, W->Button3->GetEnabled()) << "Button3";
  EXPECT_EQ(S.Test, W->Button4->GetEnabled()) << "Button4";
  EXPECT_EQ(S.Confirm, W->RadioGroup1->GetEnabled()) << "RadioGroup1";
  EXPECT_EQ(S.InputShown, W->Label2->GetVisible()) << "Label2";
  EXPECT_EQ(S.OutputShown, W->Label3->GetVisible()) << "Label3";
  // Never reachable; the installer buttons and closing always are.
  EXPECT_FALSE(W->CheckBox1->GetVisible());
  EXPECT_FALSE(W->CheckBox1->GetEnabled());
  for (const TButton* B : {W->Button5, W->Button6, W->Button7, W->Button1}) EXPECT_TRUE(B->GetEnabled()) << B->GetName();
}

// Every step taken; and the steps of a window that begins them again.
constexpr TStepState kAllSteps{true, true, true, true, true, true};
constexpr TStepState kFirstStep{true, false, false, false, false, false};

bool DevicesOpen(const TProgramRun& Run) {
  return Run.Main()->MMWaveIn1->GetHandle() != nullptr && Run.Main()->MMWaveOut1->GetHandle() != nullptr;
}
bool DevicesClosed(const TProgramRun& Run) {
  return Run.Main()->MMWaveIn1->GetHandle() == nullptr && Run.Main()->MMWaveOut1->GetHandle() == nullptr;
}

// The user picks the named device in the dialog (OK), or cancels it (Device null).
void ScriptDialog(TProgramRun& Run, const char* Dialog, const char* Device) {
  Run.Env().Modal.Script(Dialog, [&Run, Device](TForm& Form) {
    EXPECT_TRUE(DevicesClosed(Run)) << "the devices close before the dialog";
    FormDriver d(&Form);
    if (!Device) {
      d.Click("btnCancel");
      return;
    }
    // Item 0 is the mapper, which carries the name of the device it maps to.
    const bool input = std::string(Form.GetName()) == "fDrvIn";
    d.Select("PlayCombo", (input ? InputDevice(Device) : OutputDevice(Device)) + 1);
    d.Click("btnOk");
  });
}

// A first start on the virtual devices, their clock still: the wizard is open.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    run_ = std::make_unique<TProgramRun>();
    run_->Start();
    ASSERT_TRUE(W()->Showing());
  }
  TForm2* W() const { return run_->Windows().Form2; }
  FormDriver D() const { return FormDriver(W()); }
  // Steps 3 to 5: the cable as input, the silent device as output, the test run out.
  void ChooseDevicesAndTest() {
    ScriptDialog(*run_, "fDrvIn", kVirtualCableOutput);
    D().Click("Button2");
    ScriptDialog(*run_, "fDrvOut", kVirtualSilentOutput);
    D().Click("Button3");
    D().Click("Button4");
    run_->Env().Advance(TForm2::TestMilliseconds);
  }

  TProgramFolders folders_;
  std::unique_ptr<TProgramRun> run_;
};

TEST_F(Wizard, EachStepUnlocksTheNextAndShowsTheDeviceTheStoreHolds) {
  EXPECT_EQ(TBorderStyle::bsToolWindow, W()->GetBorderStyle());
  EXPECT_EQ(0u, W()->GetBorderIcons());
  EXPECT_EQ(TFormStyle::fsStayOnTop, W()->GetFormStyle());
  EXPECT_EQ(run_->Main(), W()->GetOwnerWindow());
  ExpectSteps(W(), {true, false, false, false, false, false});
  EXPECT_FALSE(W()->Timer1->GetEnabled());

  // Real time runs when the input step begins: it closes both devices for the dialog.
  run_->Driver().ClickMenu("FullDuplex1");
  ASSERT_TRUE(DevicesOpen(*run_));
  ScriptDialog(*run_, "fDrvIn", kVirtualCableOutput);
  D().Click("Button2");
  EXPECT_EQ(kVirtualCableOutput, W()->Label2->GetCaption());
  ExpectSteps(W(), {true, true, false, false, true, false});

  ScriptDialog(*run_, "fDrvOut", kVirtualSilentOutput);
  D().Click("Button3");
  EXPECT_EQ(kVirtualSilentOutput, W()->Label3->GetCaption());
  ExpectSteps(W(), {true, true, true, false, true, true});
  EXPECT_TRUE(DevicesClosed(*run_));

  // A person looks at the window with every step shown.
  QCoreApplication::processEvents();
  const QImage picture = W()->Widget()->grab().toImage();
  EXPECT_TRUE(picture.save(QString::fromStdString(OutputFolder() + "/wizard.png")));

  // The test: real time for three seconds of the clock, then both devices close.
  D().Click("Button4");
  EXPECT_TRUE(W()->Timer1->GetEnabled());
  EXPECT_TRUE(DevicesOpen(*run_)) << "real time on the chosen devices";
  EXPECT_EQ(InputDevice(kVirtualCableOutput), run_->Main()->MMWaveIn1->GetDeviceID());
  EXPECT_EQ(OutputDevice(kVirtualSilentOutput), run_->Main()->MMWaveOut1->GetDeviceID());
  run_->Env().Advance(TForm2::TestMilliseconds - 1);
  EXPECT_TRUE(DevicesOpen(*run_));
  ExpectSteps(W(), {true, true, true, false, true, true});
  run_->Env().Advance(1);
  EXPECT_TRUE(DevicesClosed(*run_));
  EXPECT_FALSE(W()->Timer1->GetEnabled());
  ExpectSteps(W(), {true, true, true, true, true, true});
  run_->Env().Advance(3 * TForm2::TestMilliseconds);
  EXPECT_TRUE(DevicesClosed(*run_)) << "the test ends once";
}

TEST_F(Wizard, RunAgainLeadsThroughEveryStepOnceMore) {
  ChooseDevicesAndTest();
  ExpectSteps(W(), kAllSteps);
  D().Select("RadioGroup1", 1);
  EXPECT_EQ(0, ReadMainInteger(storekey::SoundSetupOkay, -1));
  ExpectSteps(W(), kFirstStep);
  EXPECT_EQ(-1, W()->RadioGroup1->GetItemIndex()) << "no choice stays made";
  // A person looks at the steps begun again, the choice dimmed.
  QCoreApplication::processEvents();
  EXPECT_TRUE(W()->Widget()->grab().toImage().save(QString::fromStdString(OutputFolder() + "/wizard-run-again.png")));

  // Each step unlocks the next as on the first run; the devices may be chosen otherwise.
  ScriptDialog(*run_, "fDrvIn", kVirtualSilentInput);
  D().Click("Button2");
  EXPECT_EQ(kVirtualSilentInput, W()->Label2->GetCaption());
  ExpectSteps(W(), {true, true, false, false, true, false});
  ScriptDialog(*run_, "fDrvOut", kVirtualSilentOutput);
  D().Click("Button3");
  EXPECT_EQ(kVirtualSilentOutput, W()->Label3->GetCaption());
  ExpectSteps(W(), {true, true, true, false, true, true});
  D().Click("Button4");
  EXPECT_EQ(InputDevice(kVirtualSilentInput), run_->Main()->MMWaveIn1->GetDeviceID());
  run_->Env().Advance(TForm2::TestMilliseconds);
  ExpectSteps(W(), kAllSteps);

  // Run again as often as the user likes; then the setup is confirmed.
  D().Select("RadioGroup1", 1);
  ExpectSteps(W(), kFirstStep);
  ChooseDevicesAndTest();
  D().Select("RadioGroup1", 0);
  EXPECT_EQ(1, ReadMainInteger(storekey::SoundSetupOkay, -1));
  EXPECT_TRUE(DevicesOpen(*run_));
}

// A device step: what the store held before, what the user does in the dialog, and the
// device the label then names.
struct TDeviceStepCase {
  const char* Step;         // Button2 or Button3
  const char* Stored;       // device kept before; null: none kept
  const char* Chosen;       // picked with OK; null: Cancel
  const char* Shown;        // the label's device; null: the device numbered 0
};

TEST_F(Wizard, ADeviceStepShowsTheStoredDeviceAfterOkOrCancelAndUnlocksTheNextStep) {
  const std::vector<TDeviceStepCase> cases = {
      {"Button2", nullptr, nullptr, nullptr},
      {"Button2", kVirtualSilentInput, nullptr, kVirtualSilentInput},
      {"Button2", kVirtualSilentInput, kVirtualCableOutput, kVirtualCableOutput},
      {"Button3", nullptr, nullptr, nullptr},
      {"Button3", kVirtualCableInput, nullptr, kVirtualCableInput},
      {"Button3", kVirtualCableInput, kVirtualSilentOutput, kVirtualSilentOutput},
  };
  for (const TDeviceStepCase& c : cases) {
    SCOPED_TRACE(std::string(c.Step) + " stored " + (c.Stored ? c.Stored : "none") + ", " +
                 (c.Chosen ? c.Chosen : "cancelled"));
    const bool input = std::string(c.Step) == "Button2";
    const char* key = input ? storekey::DeviceIdIn : storekey::DeviceIdOut;
    if (c.Stored)
      WriteMainInteger(key, input ? InputDevice(c.Stored) : OutputDevice(c.Stored));
    else
      WriteMainInteger(key, 0);
    ScriptDialog(*run_, input ? "fDrvIn" : "fDrvOut", c.Chosen);
    D().Click(c.Step);
    const std::string shown = c.Shown ? c.Shown : input ? GetWaveInDeviceName(0) : GetWaveOutDeviceName(0);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown, (input ? W()->Label2 : W()->Label3)->GetCaption());
    EXPECT_TRUE((input ? W()->Button3 : W()->Button4)->GetEnabled());
  }
}

// The confirmation: the item clicked, and what this run and the next start then do.
struct TConfirmCase {
  int Item;
  std::int32_t Stored;     // "Soundsetup Okay" afterwards
  bool RealTime;           // real time runs after the click
  TStepState After;        // the steps after the click
};

TEST(WizardConfirmation, TheItemIsKeptAndDecidesWhetherTheNextStartOpensTheWizardOrRealTime) {
  for (const TConfirmCase& c : {TConfirmCase{0, 1, true, kAllSteps}, TConfirmCase{1, 0, false, kFirstStep}}) {
    SCOPED_TRACE("item " + std::to_string(c.Item));
    TProgramFolders folders;
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    {
      // A user who confirmed once and opens the wizard again from the hidden menu entry.
      WriteMainInteger(storekey::SoundSetupOkay, 1 - c.Stored);
      TProgramRun run;
      run.Start();
      TForm2* w = run.Windows().Form2;
      if (c.Stored == 1) {
        EXPECT_TRUE(w->Showing());
      } else {
        EXPECT_FALSE(w->Showing());
        run.Driver().Find<TMenuItem>("S32")->Click();
        ASSERT_TRUE(w->Showing());
      }
      FormDriver d(w);
      ScriptDialog(run, "fDrvIn", kVirtualCableOutput);
      d.Click("Button2");
      ScriptDialog(run, "fDrvOut", kVirtualSilentOutput);
      d.Click("Button3");
      d.Click("Button4");
      run.Env().Advance(TForm2::TestMilliseconds);
      ASSERT_TRUE(DevicesClosed(run));

      d.Select("RadioGroup1", c.Item);
      EXPECT_EQ(c.Stored, ReadMainInteger(storekey::SoundSetupOkay, -1));
      EXPECT_EQ(c.RealTime, DevicesOpen(run));
      EXPECT_EQ(!c.RealTime, DevicesClosed(run));
      ExpectSteps(w, c.After);
      // Closing and showing again keeps the window as it was.
      d.Click("Button1");
      EXPECT_FALSE(w->Showing());
      w->Show();
      ExpectSteps(w, c.After);
    }
    TProgramRun next;
    next.Start();
    EXPECT_EQ(c.Stored == 0, next.Windows().Form2->Showing()) << "the wizard, or real time";
    EXPECT_EQ(c.Stored == 1, DevicesOpen(next));
    EXPECT_TRUE(next.Windows().Form2->Button2->GetEnabled()) << "a new run starts the steps afresh";
  }
}

// The process's current folder for the life of the object.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::filesystem::path& Folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(Folder);
  }
  ~TCurrentFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

void Touch(const std::string& File) {
  std::filesystem::create_directories(std::filesystem::path(File).parent_path());
  std::ofstream(File) << "#!/bin/sh\n";
}

// What the program folder holds, the button clicked, and the shell's answer; then the
// file the shell is asked to open (relative to the program folder), or the box shown.
struct TLaunchCase {
  const char* Name;
  std::vector<const char*> Files;
  const char* Button;
  int ShellResult;
  const char* Started;    // null: nothing started
  const char* Message;    // "cable": the built-in cable; "missing" / "failed": of Missing
  const char* Missing;
};

TEST_F(Wizard, InstallersAndTheGuideOpenOnlyFilesOfTheProgramFolderByAbsolutePath) {
  const std::vector<TLaunchCase> cases = {
      {"no installer folder", {}, "Button5", 42, nullptr, "cable", nullptr},
      {"no installer folder, 64 bit", {}, "Button6", 42, nullptr, "cable", nullptr},
      {"only the Windows installer", {"VB Cable/VBCABLE_Setup.exe"}, "Button5", 42, nullptr, "cable", nullptr},
      {"an installer of this system", {"vb cable/VBCABLE_Setup"}, "Button5", 42, "vb cable/VBCABLE_Setup", nullptr,
       nullptr},
      {"the 64-bit installer alone, 32 bit asked", {"VB Cable/VBCABLE_Setup_x64"}, "Button5", 42, nullptr, "cable",
       nullptr},
      {"the 64-bit installer", {"VB Cable/VBCABLE_Setup_x64"}, "Button6", 42, "VB Cable/VBCABLE_Setup_x64",
       nullptr, nullptr},
      {"an installer that does not start", {"VB Cable/VBCABLE_Setup"}, "Button5", 2, "VB Cable/VBCABLE_Setup",
       "failed", "VB Cable/VBCABLE_Setup"},
      {"the guide", {"Stereomix/index.html"}, "Button7", 42, "Stereomix/index.html", nullptr, nullptr},
      {"no guide", {}, "Button7", 42, nullptr, "missing", "Stereomix/index.html"},
  };
  // What a folder that a file dialog left current might hold is never started.
  testsupport::TempDir elsewhere;
  for (const char* planted : {"VBCABLE_Setup", "VBCABLE_Setup.exe", "VBCABLE_Setup_x64", "index.html"})
    Touch(elsewhere.File(planted));
  const TCurrentFolder current(elsewhere.Path());
  const std::string program = folders_.ProgramFolder();
  for (const TLaunchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(program + "/VB Cable");
    std::filesystem::remove_all(program + "/vb cable");
    std::filesystem::remove_all(program + "/Stereomix");
    for (const char* f : c.Files) Touch(program + "/" + f);
    auto& env = run_->Env();
    env.Shell.Calls.clear();
    env.Shell.Result = c.ShellResult;
    const std::string missing = c.Missing ? program + "/" + c.Missing : "";
    if (c.Message) {
      const std::string m = c.Message;
      env.MessageBoxes.Expect(m == "cable"     ? BuiltInCableText()
                              : m == "missing" ? MissingProgramFileText(missing)
                                               : CannotOpenText(missing));
    }
    D().Click(c.Button);
    if (!c.Started) {
      EXPECT_TRUE(env.Shell.Calls.empty());
      continue;
    }
    ASSERT_EQ(1u, env.Shell.Calls.size());
    EXPECT_EQ("open", env.Shell.Calls[0].Operation);
    EXPECT_EQ(program + "/" + c.Started, env.Shell.Calls[0].File);
    EXPECT_EQ("", env.Shell.Calls[0].Parameters);
    EXPECT_EQ(1, env.Shell.Calls[0].ShowCmd);
  }
}

}  // namespace
