#pragma once
// The device dialogs "Input Preferences" (TfDrvIn) and "Output Preferences" (TfDrvOut):
// the device to use, its callback mode and, for input, the sample rate. OK applies the
// choice to the device component and keeps it in the store; Cancel applies nothing.
// Shown modally on the GUI thread while the devices are closed.

#include <string>

#include "platform/forms/form.h"

class TButton;
class TComboBox;
class TGroupBox;
class TLabel;
class TMMCustomSoundComponent;
class TMMWaveIn;
class TMMWaveOut;
class TMMWaveSaveDialog;
class TPageControl;
class TRadioButton;
class TRadioGroup;

// The list's first item: the mapper, which opens Device (the device it names) or, when that
// fails, the next one that opens.
inline std::string MapperItemText(const std::string& Device) { return "Sound Mapper (" + Device + " first)"; }

// What the two dialogs share: the tab "Audio" with the device list and the callback modes.
class TDeviceDialog : public TForm {
 public:
  std::string ClassName() const override { return "TDeviceDialog"; }

  TPageControl* PageControl1;
  TGroupBox* GroupDevice;
  TComboBox* PlayCombo;
  TGroupBox* GroupCallback;
  TRadioButton* radioWindow;
  TRadioButton* radioThread;
  TRadioButton* radioInterrupt;
  TButton* btnOk;
  TButton* btnCancel;

  virtual void FormShow();
  void btnOkClick();
  void btnCancelClick();

 protected:
  struct TTexts {
    const char* Name;
    const char* Caption;
    const char* DeviceGroup;
    const char* DeviceText;
    const char* CallbackGroup;
  };
  TDeviceDialog(TComponent* AOwner, TMMCustomSoundComponent& Device, const TTexts& Texts, int Height);
  // Device names: the mapper's (-1) and each device's; the count of devices.
  virtual std::int32_t DeviceCount() const = 0;
  virtual std::string DeviceName(std::int32_t DeviceID) const = 0;
  // After the device got the choice: what else OK applies, and the store.
  virtual void Applied() = 0;
  TMMCustomSoundComponent& device_;
};

class TfDrvIn : public TDeviceDialog {
 public:
  TfDrvIn(TComponent* AOwner, TMMWaveIn& Device, TMMWaveSaveDialog& SaveDialog);
  std::string ClassName() const override { return "TfDrvIn"; }

  TRadioGroup* rg_sample;
  void rg_sampleClick();
  // Also chooses the sample-rate item of the rate the device records at.
  void FormShow() override;

 protected:
  std::int32_t DeviceCount() const override;
  std::string DeviceName(std::int32_t DeviceID) const override;
  void Applied() override;

 private:
  TMMWaveIn& in_;
  TMMWaveSaveDialog& saveDialog_;
};

class TfDrvOut : public TDeviceDialog {
 public:
  TfDrvOut(TComponent* AOwner, TMMWaveOut& Device);
  std::string ClassName() const override { return "TfDrvOut"; }

 protected:
  std::int32_t DeviceCount() const override;
  std::string DeviceName(std::int32_t DeviceID) const override;
  void Applied() override;

 private:
  TMMWaveOut& out_;
};
