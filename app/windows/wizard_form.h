#pragma once
// TForm2, "Step by step ": leads the user through the setup that real time needs, one step
// unlocking the next: the virtual cable, the input device, the output device, a
// three-second real-time test, and the confirmation kept in the store ("Soundsetup Okay").
// While the setup is not confirmed every start of the program opens this window instead
// of starting real time. The window is made once and only shown and hidden, so the steps
// stay as the user left them; "Run again the sound setup" takes them back to the first
// device step.
//
// The three-second test is a run on the chain: the chain's close (its timer's or any other
// road's) ends it, and its timer closes the chain only while the test still runs.
//
// Threads: every handler and the test's timer run on the GUI thread.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/form.h"

class TButton;
class TCheckBox;
class TAudioChain;
class TLabel;
class TRadioGroup;
class TTimer;

// Where the program folder has no cable installer this program can start (the installers
// are Windows programs), the installer buttons tell this instead: the cable is built in.
std::string BuiltInCableText();

class TForm2 : public TForm {
 public:
  // The steps choose Chain's devices with the device dialogs InputDialog and OutputDialog,
  // and test them with RealTime (the main window's real-time mode); this window stays above
  // Owner, the main window.
  TForm2(TComponent* AOwner, TForm& OwnerWindow, TAudioChain& Chain, TForm* InputDialog, TForm* OutputDialog,
         std::function<void()> RealTime);
  std::string ClassName() const override { return "TForm2"; }
  void BeforeDestruction() override;

  static constexpr unsigned TestMilliseconds = 3000;

  TLabel* Label1;                  // "Please follow these setup instructions ..."
  TLabel* StepLabels[6];           // "1. Step" .. "6. Step"
  TLabel* RebootLabel;
  TButton* Button5;                // installer, 32 bit
  TButton* Button6;                // installer, 64 bit
  TButton* Button7;                // how to make the cable the default device
  TCheckBox* CheckBox1;
  TButton* Button2;                // input step
  TLabel* Label2;                  // the chosen input
  TButton* Button3;                // output step
  TLabel* Label3;                  // the chosen output
  TButton* Button4;                // the test
  TTimer* Timer1;
  TRadioGroup* RadioGroup1;        // the confirmation
  TButton* Button1;                // "Okay fine Save and Close"

  void Button5Click();
  void Button6Click();
  void Button7Click();
  void CheckBox1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Timer1Timer();
  void RadioGroup1Click();
  void Button1Click();

 private:
  // The test ends: the confirmation unlocks. Nothing when none runs.
  void EndTest();
  void CreateControls();
  void StartInstaller(const char* Name);
  // "Run again the sound setup": the steps as a fresh window has them.
  void RestartSteps();
  // Closes the chain's devices, shows the device Dialog, names the device the store
  // keeps under StoreKey in Chosen and unlocks the Next step.
  void DeviceStep(TForm* Dialog, const char* StoreKey, std::string (*DeviceName)(std::int32_t), TLabel* Chosen,
                  TButton* Next);
  TAudioChain& chain_;
  TForm* inputDialog_;
  TForm* outputDialog_;
  std::function<void()> realTime_;
  // "Now run a 3 sec test" runs: real time from its button on, until its timer or another
  // road ends it.
  bool testRunning_ = false;
};
