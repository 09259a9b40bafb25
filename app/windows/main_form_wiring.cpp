// The main window's chain for each mode, the transport buttons, the devices' notices, the
// compressor switch, "Reset" and the device dialogs. Every rewiring closes the trigger and
// both devices first, so no buffer passes a link while it changes.
#include <filesystem>
#include <functional>
#include <string>

#include "app/logic/chain_links.h"
#include "app/windows/device_dialog.h"
#include "app/windows/main_form.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/mm_errors.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/win/paths.h"
#include "platform/win/wave_api.h"

void TForm1::WireRealTimeChain() { chain_.WireRealTime(); }

void TForm1::WireInputViewChain() { chain_.WireInputView(); }

void TForm1::WireFilePlayChain() { chain_.WireFilePlay(); }

// Each road below passes the plug-in, whose module the batch restoration may be using: it
// starts only when the module is free (PlugInFree tells the user why not).

void TForm1::FullDuplex1Click() {
  if (!chain_.PlugInFree()) return;
  // No real time (an output that can't be opened, a module that can't restart, ...): the
  // input is still shown.
  if (!StartInputWithFallBack([this] { WireRealTimeChain(); })) return;
  TimerDetect->SetEnabled(true);
  TimScan->SetEnabled(true);
}

void TForm1::OnlyInput1Click() {
  if (!chain_.PlugInFree()) return;
  WireInputViewChain();
  chain_.StartInput();
}

void TForm1::btn_playClick() {
  if (!chain_.PlugInFree()) return;
  WireInputViewChain();
  chain_.StartInput();
  TimerDetect->SetEnabled(true);
  TimScan->SetEnabled(true);
  btn_play->SetDown(true);
  btn_stop->SetDown(false);
}

void TForm1::btn_stopClick() {
  StopTransport();
  ClearSpectrumPeaks();
}

void TForm1::StopTransport() {
  btn_play->SetDown(false);
  btn_stop->SetDown(true);
  TimScan->SetEnabled(false);
  // Whatever runs on the chain ends as its own Stop ends it.
  CloseDrivers();
}

namespace {

// Whether the output's device accepts its format at all: a device that fails to start
// (nothing came to play yet) still opens.
bool OutputOpens(TMMWaveOut& Out) {
  const WAVEFORMATEX* Format = Out.GetWaveFormat();
  return Format && waveOutOpen(nullptr, static_cast<UINT>(Out.GetDeviceID()), Format, 0, 0, WAVE_FORMAT_QUERY) ==
                       MMSYSERR_NOERROR;
}

}  // namespace

bool TForm1::StartInputWithFallBack(const std::function<void()>& Wire) {
  std::string Failure;
  try {
    Wire();
    chain_.StartInput();
    ReportMapperFallBack();
    return true;
  } catch (const EMMWaveOutError& E) {
    // An output that opens but finds nothing to play yet (a chain as loaded, before any
    // mode) is no failure the user could mend: the input view takes over without a word.
    if (!OutputOpens(*MMWaveOut1))
      Failure = DeviceNotOpenedText(GetWaveOutDeviceName(MMWaveOut1->GetDeviceID()), E.Message());
  } catch (const std::exception& E) {
    Failure = StartFailedText(E.what());
  }
  // The input view takes over; its own failure raises to the caller, and then that is the
  // one box. Without a word about the first failure the window would look as if it played.
  WireInputViewChain();
  chain_.StartInput();
  if (!Failure.empty()) ShowMessage(Failure);
  return false;
}

void TForm1::ReportMapperFallBack() {
  // The mapper opens the first device that opens; when that is not the one it names (the
  // sound server's default, say), the sound goes elsewhere, and the user is told once a run.
  auto report = [](bool& Told, std::int32_t Id, auto Handle, auto GetId, auto Name) {
    UINT Opened = 0;
    if (Told || Id != -1 || !Handle || GetId(Handle, &Opened) != MMSYSERR_NOERROR) return;
    const std::string Wanted = Name(-1), Used = Name(static_cast<std::int32_t>(Opened));
    if (Wanted == Used) return;
    Told = true;
    ShowMessage(MapperFallBackText(Wanted, Used));
  };
  report(mapperOutTold_, MMWaveOut1->GetDeviceID(), MMWaveOut1->GetHandle(), &waveOutGetID, &GetWaveOutDeviceName);
  report(mapperInTold_, MMWaveIn1->GetDeviceID(), MMWaveIn1->GetHandle(), &waveInGetID, &GetWaveInDeviceName);
}

void TForm1::RunDeviceDialog(TForm* Dialog) {
  // Whatever ran ends at the close as its own Stop ends it. Then the input starts again:
  // real time on the devices as chosen when real time ran, else the input view. Either is
  // wired afresh, so no node is left fed by one that no road runs (the play list's mixer).
  const bool RealTime = chain_.Road() == TAudioChain::TRoad::RealTime;
  CloseDrivers();
  if (Dialog) Dialog->ShowModal();
  if (!chain_.PlugInFree()) return;
  StartInputWithFallBack([this, RealTime] { RealTime ? WireRealTimeChain() : WireInputViewChain(); });
}

void TForm1::Input1Click() { RunDeviceDialog(windows_.fDrvIn); }

void TForm1::OutputDevice1Click() { RunDeviceDialog(windows_.fDrvOut); }

void TForm1::chb_compClick() {
  const bool On = chb_comp->GetChecked();
  DSPPlugin->SetEnabled(On);
  MMLevelOutL->Reading().OutputOffset = On ? kShapedOutputOffset : 0;
  MMLevelOutR->Reading().OutputOffset = On ? kShapedOutputOffset : 0;
}

void TForm1::Button3Click() {
  DSPPlugin->SetEnabled(false);
  chb_comp->SetChecked(false);
  // Brings back the plug-in's factory settings file when one is shipped; an existing
  // "plugin.ini" stays.
  const std::filesystem::path Factory = ResolveUserDataPath("plugin2.ini");
  const std::filesystem::path Target = ResolveUserDataPath("plugin.ini");
  std::error_code Error;
  if (std::filesystem::exists(Factory, Error) && !std::filesystem::exists(Target, Error))
    std::filesystem::rename(Factory, Target, Error);
  MMLEDLABEL1Click();
}

void TForm1::SetAverageBarsEnabled(bool Value) {
  for (TMMLevel* Bar : {MMLevel3, MMLevel4, MMLevel5, MMLevel6}) Bar->SetEnabled(Value);
}

void TForm1::ZeroSpectrumValues() {
  for (int i = 0; i <= bandCount_; ++i) spec->Values[static_cast<std::size_t>(i)] = 0;
  spec->Invalidate();
}

void TForm1::MMWaveOut1Start() { SetAverageBarsEnabled(true); }

void TForm1::MMWaveIn1Start() { SetAverageBarsEnabled(true); }

void TForm1::MMWaveOut1Stop() {
  SetAverageBarsEnabled(false);
  ZeroSpectrumValues();
  chain_.OutputStopped();
}

void TForm1::MMWaveIn1Stop() {
  SetAverageBarsEnabled(false);
  ZeroSpectrumValues();
}
