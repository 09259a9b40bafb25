/*
 * Builds the shared Audio tab of the two device dialogs and moves the choice between the controls
 * and a device component. FormShow fills the list from the subclass's DeviceCount and DeviceName
 * with the mapper as item 0, so device ID and item index differ by one. It also checks the button
 * of the current callback mode. OK writes the list item, when there is one, and the mode into the
 * device, then calls the subclass's Applied for the rest and the store. TfDrvIn adds a sample-rate
 * group, and TfDrvOut adds nothing.
 */
#include "app/windows/device_dialog.h"

#include "app/logic/stored_settings.h"
#include "engine/os_flags.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/wave_dialogs.h"

TDeviceDialog::TDeviceDialog(TComponent* AOwner, TMMCustomSoundComponent& Device, const TTexts& Texts, int Height)
    : TForm(AOwner), device_(Device) {
  SetUpDialog(*this, Texts.Name, Texts.Caption, 400, Height);

  // Placed at 8 with Height - 56, the page control ends at Height - 48, just above the buttons at
  // Height - 40.
  PageControl1 = Place<TPageControl>(this, this, "PageControl1", 8, 8, 384, Height - 56);
  // The tab sheet is owned by the form, and TfDrvIn later reaches it as page 0 to add its rate
  // group.
  auto* Audio = new TTabSheet(this);
  Audio->SetName("TabAudio");
  Audio->SetCaption("Audio");
  Audio->SetPageControl(PageControl1);

  GroupDevice = PlaceCaptioned<TGroupBox>(this, Audio, "GroupDevice", Texts.DeviceGroup, 8, 8, 360, 76);
  PlaceCaptioned<TLabel>(this, GroupDevice, "LabelDevice", Texts.DeviceText, 10, 20, 340, 18);
  PlayCombo = Place<TComboBox>(this, GroupDevice, "PlayCombo", 10, 42, 340, 26, TComboBoxStyle::csDropDownList);

  GroupCallback = PlaceCaptioned<TGroupBox>(this, Audio, "GroupCallback", Texts.CallbackGroup, 8, 90, 360, 96);
  PlaceCaptioned<TLabel>(this, GroupCallback, "LabelCallback", "Select the callback method to be used", 10, 20, 340, 18);
  PlaceCaptioned<TLabel>(this, GroupCallback, "LabelStability", "Changing this may improve stability of playback", 10, 40, 340, 18);
  radioWindow = PlaceCaptioned<TRadioButton>(this, GroupCallback, "radioWindow", "Window", 10, 64, 100, 22);
  radioThread = PlaceCaptioned<TRadioButton>(this, GroupCallback, "radioThread", "Thread", 120, 64, 100, 22);
  radioInterrupt = PlaceCaptioned<TRadioButton>(this, GroupCallback, "radioInterrupt", "Interrupt", 230, 64, 110, 22);

  btnOk = PlaceButton(this, this, "btnOk", "OK", 216, Height - 40, 84, 30, &TDeviceDialog::btnOkClick);
  btnOk->SetDefault(true);
  btnCancel = PlaceButton(this, this, "btnCancel", "Cancel", 308, Height - 40, 84, 30, &TDeviceDialog::btnCancelClick);
  btnCancel->SetCancel(true);

  OnShow = [this](TObject*) { FormShow(); };
}

void TDeviceDialog::FormShow() {
  // Cleared first, because OnShow runs at each showing and would otherwise append the devices
  // again.
  PlayCombo->Items().Clear();
  const std::int32_t Count = DeviceCount();
  if (Count > 0) {
    // The mapper is no device of its own: it is named as the mapper, so no device shows twice.
    PlayCombo->Items().Add(MapperItemText(DeviceName(-1)));
    for (std::int32_t Id = 0; Id < Count; ++Id) PlayCombo->Items().Add(DeviceName(Id));
    // Item index is device ID plus one because of the mapper: ID -1 selects item 0, and ID 2
    // selects item 3.
    PlayCombo->SetItemIndex(device_.GetDeviceID() + 1);
  }
  // Interrupt can be picked only where IsWin95 holds. Elsewhere its button is disabled but is
  // still checked below when the device is already in that mode.
  radioInterrupt->SetEnabled(IsWin95());
  switch (device_.GetCallBackMode()) {
    case TMMCBMode::cmWindow: radioWindow->SetChecked(true); break;
    case TMMCBMode::cmCallback: radioInterrupt->SetChecked(true); break;
    case TMMCBMode::cmThread: radioThread->SetChecked(true); break;
  }
}

void TDeviceDialog::btnOkClick() {
  // Without a chosen device (an empty list) the device stays as it is.
  if (PlayCombo->GetItemIndex() >= 0) device_.SetDeviceID(PlayCombo->GetItemIndex() - 1);
  // With neither Window nor Thread checked, OK falls to cmCallback, which is the Interrupt button.
  device_.SetCallBackMode(radioWindow->GetChecked()   ? TMMCBMode::cmWindow
                          : radioThread->GetChecked() ? TMMCBMode::cmThread
                                                      : TMMCBMode::cmCallback);
  // Applied runs after the device holds the new values, so what it reads back from the device is
  // the choice just made.
  Applied();
  SetModalResult(mrOk);
}

void TDeviceDialog::btnCancelClick() { SetModalResult(mrCancel); }

TfDrvIn::TfDrvIn(TComponent* AOwner, TMMWaveIn& Device, TMMWaveSaveDialog& SaveDialog)
    : TDeviceDialog(AOwner, Device,
                    {"fDrvIn", "Input Preferences", " Input Device ", "Select audio device to use for input ",
                     " Input Callback "},
                    330),
      in_(Device),
      saveDialog_(SaveDialog) {
  // The rate group sits below the callback group, which ends at 186, in the room the taller 330
  // height leaves.
  rg_sample = PlaceCaptioned<TRadioGroup>(this, PageControl1->Pages(0), "rg_sample", "  Samplerate  ", 8, 192, 360, 56);
  rg_sample->SetColumns(2);
  rg_sample->Items().Add("44100 Hz");
  rg_sample->Items().Add("48000 Hz");
  // 48000 Hz is checked until FormShow shows the device's actual rate.
  rg_sample->SetItemIndex(1);
  rg_sample->OnClick = [this](TObject*) { rg_sampleClick(); };
}

// A click sets the device's rate at once: item 0 gives 44100, and any other item gives 48000.
void TfDrvIn::rg_sampleClick() { in_.SetSampleRate(rg_sample->GetItemIndex() == 0 ? 44100 : 48000); }

void TfDrvIn::FormShow() {
  TDeviceDialog::FormShow();
  // The group shows the rate in use (kept in the store and set at start), not its design
  // item; a rate the group has no item for checks none.
  const std::int32_t Rate = in_.GetSampleRate();
  rg_sample->SetItemIndex(Rate == 44100 ? 0 : Rate == 48000 ? 1 : -1);
}

std::int32_t TfDrvIn::DeviceCount() const { return in_.GetDeviceCount(); }

std::string TfDrvIn::DeviceName(std::int32_t DeviceID) const { return GetWaveInDeviceName(DeviceID); }

// The save dialog gets the input device's ID; then the ID, the callback mode as its integer value
// and the rate are stored.
void TfDrvIn::Applied() {
  saveDialog_.SetDeviceID(in_.GetDeviceID());
  WriteMainInteger(storekey::DeviceIdIn, in_.GetDeviceID());
  WriteMainInteger(storekey::CBModeIn, static_cast<std::int32_t>(in_.GetCallBackMode()));
  WriteMainInteger(storekey::SampleRate, in_.GetSampleRate());
}

// The output dialog is only 270 high because it has no rate group below the callback group.
TfDrvOut::TfDrvOut(TComponent* AOwner, TMMWaveOut& Device)
    : TDeviceDialog(AOwner, Device,
                    {"fDrvOut", "Output Preferences", " Playback Device ", "Select audio device to use for playback ",
                     " Playback Callback "},
                    270),
      out_(Device) {}

std::int32_t TfDrvOut::DeviceCount() const { return out_.GetDeviceCount(); }

std::string TfDrvOut::DeviceName(std::int32_t DeviceID) const { return GetWaveOutDeviceName(DeviceID); }

// Only the device ID and the callback mode are stored for output.
void TfDrvOut::Applied() {
  WriteMainInteger(storekey::DeviceIdOut, out_.GetDeviceID());
  WriteMainInteger(storekey::CBModeOut, static_cast<std::int32_t>(out_.GetCallBackMode()));
}
