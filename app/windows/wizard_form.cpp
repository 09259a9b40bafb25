#include "app/windows/wizard_form.h"

#include <initializer_list>
#include <utility>

#include "app/logic/audio_chain.h"
#include "app/logic/shell_open.h"
#include "app/logic/stored_settings.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

constexpr const char* kInstaller32 = "VB Cable\\VBCABLE_Setup.exe";
constexpr const char* kInstaller64 = "VB Cable\\VBCABLE_Setup_x64.exe";
// How to make a cable or the sound server's monitor the input: the guide shipped for this
// system, in place of a video about the Windows driver.
constexpr const char* kCableGuide = "Stereomix\\index.html";

constexpr int kStepLeft = 16;
constexpr int kButtonLeft = 90;
constexpr int kButtonWidth = 510;
constexpr int kButtonHeight = 26;

}  // namespace

std::string BuiltInCableText() {
  return std::string("No cable driver needs installing here: the virtual cable devices are built in.\n\n") +
         "What is played on the output device \"" + kVirtualCableInput + "\" is recorded from the input device \"" +
         kVirtualCableOutput + "\".";
}

TForm2::TForm2(TComponent* AOwner, TForm& OwnerWindow, TAudioChain& Chain, TForm* InputDialog, TForm* OutputDialog,
               std::function<void()> RealTime)
    : TForm(AOwner),
      chain_(Chain),
      inputDialog_(InputDialog),
      outputDialog_(OutputDialog),
      realTime_(std::move(RealTime)) {
  SetUpCentredWindow(*this, "Form2", "Step by step ", TBorderStyle::bsToolWindow, TFormStyle::fsStayOnTop, 620, 456);
  SetBorderIcons(0);
  SetOwnerWindow(&OwnerWindow);
  CreateControls();
  // Any road that closes the chain's drivers ends the test as its own end does, and the
  // timer then ends nothing.
  chain_.AddRun(this, [this] { EndTest(); });
}

void TForm2::BeforeDestruction() {
  chain_.RemoveRun(this);
  TForm::BeforeDestruction();
}

void TForm2::CreateControls() {
  Label1 = Place<TLabel>(this, this, "Label1", kStepLeft, 12, 400, 18);
  Label1->Font().SetBold(true);
  Label1->SetCaption("Please follow these setup instructions ...");

  // The steps' buttons stand one under another, all of one size.
  auto button = [this](const char* Name, const char* Caption, int Top, void (TForm2::*Handler)()) {
    return PlaceButton(this, this, Name, Caption, kButtonLeft, Top, kButtonWidth, kButtonHeight, Handler);
  };
  auto step = [this](int Number, int Top) {
    const std::string N = std::to_string(Number);
    auto* L = PlaceCaptioned<TLabel>(this, this, "LabelStep" + N, N + ". Step", kStepLeft, Top + 5, 70, 18);
    StepLabels[Number - 1] = L;
  };
  auto device = [this](const char* Name, int Top) {
    auto* L = Place<TLabel>(this, this, Name, kButtonLeft, Top, kButtonWidth, 18);
    L->SetVisible(false);
    return L;
  };

  step(1, 44);
  Button5 = button("Button5", "Install the VB-Audio Cable driver for Windows 32 Bit", 44, &TForm2::Button5Click);
  Button6 = button("Button6", "Install the VB-Audio Cable driver for Windows 64 Bit", 74, &TForm2::Button6Click);
  step(2, 110);
  Button7 = button("Button7", "See how to do make VB-Audio Cable as your default audio driver", 110,
                   &TForm2::Button7Click);
  CheckBox1 = PlaceCaptioned<TCheckBox>(this, this, "CheckBox1", "Did you make the VB-Audio Point or the VB-CABLE as the default Audio Sound driver ?", kButtonLeft, 140, kButtonWidth, 20);
  CheckBox1->SetVisible(false);
  CheckBox1->SetEnabled(false);
  CheckBox1->OnClick = [this](TObject*) { CheckBox1Click(); };
  RebootLabel = Place<TLabel>(this, this, "RebootLabel", kStepLeft, 166, kButtonLeft + kButtonWidth - kStepLeft, 18);
  RebootLabel->SetAutoSize(false);
  RebootLabel->SetAlignment(TAlignment::taCenter);
  RebootLabel->SetCaption("------ Please reboot your system and start with step 3. ------");

  step(3, 196);
  Button2 = button("Button2", "Please select the VB-Audio Point or the VB-CABLE as the Input Driver", 196,
                   &TForm2::Button2Click);
  Label2 = device("Label2", 226);
  step(4, 252);
  Button3 = button("Button3", "Please select your real audio output (for example: the Realtek HD Audio output).", 252,
                   &TForm2::Button3Click);
  Button3->SetEnabled(false);
  Label3 = device("Label3", 282);
  step(5, 308);
  Button4 = button("Button4", "Now run a 3 sec test", 308, &TForm2::Button4Click);
  Button4->SetEnabled(false);
  Timer1 = MakeTimer(this, "Timer1", TestMilliseconds, [this](TObject*) { Timer1Timer(); });

  step(6, 356);
  RadioGroup1 = Place<TRadioGroup>(this, this, "RadioGroup1", kButtonLeft, 340, kButtonWidth, 58);
  RadioGroup1->SetColumns(2);
  RadioGroup1->Items().Add("Sound Setup sounds perfect");
  RadioGroup1->Items().Add("Run again the sound setup");
  RadioGroup1->SetEnabled(false);
  RadioGroup1->OnClick = [this](TObject*) { RadioGroup1Click(); };

  Button1 = PlaceButton(this, this, "Button1", "Okay fine Save and Close", kButtonLeft + kButtonWidth - 200, 410, 200, 30,
                        &TForm2::Button1Click);
}

void TForm2::StartInstaller(const char* Name) {
  if (ProgramFileToOpen(Name).empty()) {
    ShowMessage(BuiltInCableText());
    return;
  }
  OpenProgramFile(GetHandle(), Name);
}

void TForm2::Button5Click() { StartInstaller(kInstaller32); }

void TForm2::Button6Click() { StartInstaller(kInstaller64); }

void TForm2::Button7Click() { OpenProgramFile(GetHandle(), kCableGuide); }

void TForm2::CheckBox1Click() { Button2->SetEnabled(true); }

void TForm2::DeviceStep(TForm* Dialog, const char* StoreKey, std::string (*DeviceName)(std::int32_t), TLabel* Chosen,
                        TButton* Next) {
  chain_.CloseDrivers();
  if (Dialog) Dialog->ShowModal();
  // The device kept in the store, whether the dialog chose one or was cancelled.
  Chosen->SetCaption(DeviceName(ReadMainInteger(StoreKey, 0)));
  Chosen->SetVisible(true);
  Next->SetEnabled(true);
}

void TForm2::Button2Click() {
  DeviceStep(inputDialog_, storekey::DeviceIdIn, GetWaveInDeviceName, Label2, Button3);
}

void TForm2::Button3Click() {
  DeviceStep(outputDialog_, storekey::DeviceIdOut, GetWaveOutDeviceName, Label3, Button4);
}

void TForm2::Button4Click() {
  // Real time closes the chain's drivers first, which would end a test already going: the
  // test runs from here on.
  realTime_();
  testRunning_ = true;
  Timer1->SetEnabled(true);
  // Real time that could not start (told by its box) leaves nothing to test.
  if (!chain_.MMWaveIn1->IsStarted()) EndTest();
}

void TForm2::Timer1Timer() {
  // Only the test's own real time ends here; the chain's close ends the test with it.
  if (testRunning_) chain_.CloseDrivers();
  EndTest();
}

void TForm2::EndTest() {
  Timer1->SetEnabled(false);
  if (!testRunning_) return;
  testRunning_ = false;
  RadioGroup1->SetEnabled(true);
}

void TForm2::RadioGroup1Click() {
  switch (RadioGroup1->GetItemIndex()) {
    case 0:
      realTime_();
      WriteMainInteger(storekey::SoundSetupOkay, 1);
      break;
    case 1:
      WriteMainInteger(storekey::SoundSetupOkay, 0);
      RestartSteps();
      break;
    default:
      break;
  }
}

void TForm2::RestartSteps() {
  // The steps begin again at the input device, each unlocking the next as on the first
  // run; the devices chosen before are named again once their steps are taken. No item
  // stays chosen, so the next confirmation is a click of its own.
  Button2->SetEnabled(true);
  for (TControl* C : std::initializer_list<TControl*>{Button3, Button4, RadioGroup1}) C->SetEnabled(false);
  Label2->SetVisible(false);
  Label3->SetVisible(false);
  RadioGroup1->SetItemIndex(-1);
}

void TForm2::Button1Click() { Close(); }
