// The chain's components as designed, and its roads.
#include "app/logic/audio_chain.h"

#include <algorithm>
#include <exception>
#include <string>

#include "app/logic/chain_links.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/latency_compensation.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"
#include "engine/device_id.h"
#include "platform/forms/dialogs.h"

namespace {

template <class T>
T* Node(TComponent* Owner, const std::string& Name) {
  auto* C = new T(Owner);
  C->SetName(Name);
  return C;
}

}  // namespace

TAudioChain::TAudioChain(TComponent* Owner) {
  MMWaveIn1 = Node<TMMWaveIn>(Owner, "MMWaveIn1");
  MMWaveIn1->SetBufferSize(8192);
  MMWaveIn1->SetNumBuffers(4);
  MMWaveIn1->SetCallBackMode(TMMCBMode::cmThread);
  MMWaveIn1->SetDeviceID(MapperId);
  MMWaveIn1->SetMode(TMMMode::mStereo);
  MMWaveIn1->SetChannels(2);
  MMWaveIn1->SetBitLength(TMMBits::b16Bit);
  MMWaveIn1->SetSampleRate(44100);
  MMWaveIn1->SetTimeFormat(TMMTimeFormats::tfMillisecond);
  MMWaveIn1->SetPriority(TThreadPriority::tpNormal);

  MMRingBuffer1 = Node<TMMRingBuffer>(Owner, "MMRingBuffer1");
  // Pulls start once two slots are filled (more than half of three); the third slot takes a
  // capture that lands before the playback's pull instead of dropping it. With two slots the
  // queue was full whenever it served, and every such capture was lost.
  MMRingBuffer1->SetNumBuffers(3);
  MMRingBuffer1->SetQueueMode(TMMQueueMode::qmRead);
  MMRingBuffer1->SetTimeOut(-1);

  Trigger = Node<TMMTrigger>(Owner, "Trigger");
  Trigger->SetBufferSize(8192);
  Trigger->SetTimeFormat(TMMTimeFormats::tfMillisecond);

  MMPeakDetect2 = Node<TMMPeakDetect>(Owner, "MMPeakDetect2");
  // Each analysis gets its window before its length: the window table is computed once, at
  // the length it keeps, rather than at the length and again for the window.
  MMPeakDetect2->SetWindow(TMMFFTWindow::fwBlackman);
  MMPeakDetect2->SetFFTLength(2048);
  MMPeakDetect2->SetDetectPeaks(false);

  MMConnector2 = Node<TMMConnector>(Owner, "MMConnector2");
  MMConnector2->SetEnterIdle(false);

  EQStereo = Node<TMMEqualizer>(Owner, "EQStereo");
  EQStereo->SetSampleRate(44100);
  EQStereo->SetFFTLength(2048);
  EQStereo->SetWindow(TMMFFTWindow::fwHanning);
  EQStereo->GetFilters()->Add(new TMMEQFilter(20, 25, 0));

  DSPPlugin = Node<TMMDSPPlugin>(Owner, "DSPPlugin");
  DSPPlugin->SetEnabled(false);

  MMWaveOut1 = Node<TMMWaveOut>(Owner, "MMWaveOut1");
  MMWaveOut1->SetBufferSize(8192);
  MMWaveOut1->SetNumBuffers(4);
  MMWaveOut1->SetDeviceID(MapperId);
  // The chain it pulls runs on the output's own thread, not between the paints of the GUI
  // thread: the audio keeps its pace however long a paint takes.
  MMWaveOut1->SetCallBackMode(TMMCBMode::cmThread);
  MMWaveOut1->SetTimeFormat(TMMTimeFormats::tfMillisecond);
  MMWaveOut1->SetPriority(TThreadPriority::tpNormal);

  MMConnector1 = Node<TMMConnector>(Owner, "MMConnector1");
  MMConnector1->SetEnterIdle(false);

  PeakDetect = Node<TMMPeakDetect>(Owner, "PeakDetect");
  PeakDetect->SetWindow(TMMFFTWindow::fwRectangular);
  PeakDetect->SetFFTLength(8192);

  MMConnector3 = Node<TMMConnector>(Owner, "MMConnector3");
  MMConnector3->SetEnterIdle(false);

  mp3Encoder = Node<mmlame::TMMMP3Encoder>(Owner, "mp3Encoder");
  mp3Encoder->SetMpegVersion(mmlame::TMMMpegVersion::v2);
  mp3Encoder->SetBitrate(320);
  mp3Encoder->SetFileType(mmlame::TMMFileType::ftWAV);

  MMRingBuffer2 = Node<TMMRingBuffer>(Owner, "MMRingBuffer2");
  MMRingBuffer2->SetBufferSize(8192);
  MMRingBuffer2->SetNumBuffers(30);
  MMRingBuffer2->SetQueueMode(TMMQueueMode::qmWrite);
  MMRingBuffer2->SetEnabled(false);
  MMRingBuffer2->SetTimeOut(-1);

  WavFilePlay = Node<TMMAudioFile>(Owner, "WavFilePlay");
  WavFilePlay->SetMpegTrailingHeader(0);
  // Its roads filter 16-bit PCM only: an 8-bit file plays widened, not refused.
  WavFilePlay->SetWidenEightBit(true);

  rec_file = Node<TMMWaveFile>(Owner, "rec_file");
  rec_file->GetWave()->SetFileMustExist(false);

  WaveRecorder = Node<TMMWaveRecorder>(Owner, "WaveRecorder");
  WaveRecorder->SetBufferSize(8192);
  WaveRecorder->SetNumBuffers(10);
  WaveRecorder->SetDeviceID(MapperId);
  WaveRecorder->SetTimeFormat(TMMTimeFormats::tfMillisecond);
  WaveRecorder->SetCallBackMode(TMMCBMode::cmThread);
  WaveRecorder->SetMaxRecordTime(-1);
  WaveRecorder->SetMode(TMMMode::mStereo);
  WaveRecorder->SetBitLength(TMMBits::b16Bit);
  WaveRecorder->SetSampleRate(44100);
  WaveRecorder->SetOverwriteExisting(true);
  WaveRecorder->GetWave()->SetFileMustExist(false);

  RefreshFlush = Node<TMMLatencyFlush>(Owner, "RefreshFlush");
  RefreshTrim = Node<TMMLatencyTrim>(Owner, "RefreshTrim");
  PlayFlush = Node<TMMLatencyFlush>(Owner, "PlayFlush");

  // The design links: input -> ring -> trigger -> input analysis -> equalizer -> plug-in ->
  // output -> output analysis. The encoder joins behind the last connector only while it has
  // a file to write (a refresh); without one it would encode for nothing, and fail every
  // start where its library is missing.
  LinkInOrder({MMWaveIn1, MMRingBuffer1, Trigger, MMPeakDetect2, MMConnector2, EQStereo, DSPPlugin, MMWaveOut1,
               MMConnector1, PeakDetect, MMConnector3});
}

void TAudioChain::LinkRenderRoad() {
  LinkInOrder({MMPeakDetect2, MMConnector2, EQStereo, DSPPlugin, MMConnector1, PeakDetect, MMConnector3});
}

void TAudioChain::WireRealTime() {
  CloseDrivers();
  road_ = TRoad::RealTime;
  MMRingBuffer1->SetInput(MMWaveIn1);
  MMRingBuffer1->SetQueueMode(TMMQueueMode::qmDuplex);
  LinkInOrder({MMRingBuffer1, MMPeakDetect2, MMConnector2, EQStereo, DSPPlugin, MMWaveOut1, MMConnector1, PeakDetect,
               MMConnector3, MMRingBuffer2});
}

void TAudioChain::WireInputView() {
  CloseDrivers();
  road_ = TRoad::InputView;
  MMRingBuffer1->SetInput(MMWaveIn1);
  MMRingBuffer1->SetQueueMode(TMMQueueMode::qmNone);
  LinkInOrder({MMRingBuffer1, MMPeakDetect2, MMConnector2, DSPPlugin, MMConnector1});
}

void TAudioChain::LinkFileSource() {
  CloseDrivers();
  road_ = TRoad::FilePlay;
  MMPeakDetect2->SetInput(WavFilePlay);
}

void TAudioChain::WireFilePlay() {
  CloseDrivers();
  road_ = TRoad::FilePlay;
  MMPeakDetect2->SetInput(WavFilePlay);
  // The flush behind the input analysis: its meters end with the file.
  LinkInOrder({MMPeakDetect2, MMConnector2, PlayFlush, DSPPlugin, EQStereo, MMWaveOut1, MMConnector1, PeakDetect,
               MMConnector3});
  // The encoder only when it has a file to write.
  MMConnector3->SetOutput(mp3Encoder->GetFileName().empty() ? nullptr : mp3Encoder);
  WavFilePlay->SetEnabled(true);
  PlayFlush->SetFrames(RenderLatency());
}

void TAudioChain::WireRecord() {
  CloseDrivers();
  road_ = TRoad::Record;
  WaveRecorder->SetOutput(MMPeakDetect2);
  LinkRenderRoad();
}

void TAudioChain::WireMixPlay(TMMDSPComponent* Mixer) {
  road_ = TRoad::MixPlay;
  MMRingBuffer1->SetQueueMode(TMMQueueMode::qmNone);
  MMRingBuffer1->SetInput(Mixer);
  LinkInOrder({MMRingBuffer1, MMPeakDetect2, MMConnector2, PlayFlush, DSPPlugin, EQStereo, MMWaveOut1, MMConnector1,
               PeakDetect});
  PlayFlush->SetFrames(RenderLatency());
}

void TAudioChain::WireRefresh(TMMDSPComponent* Sink) {
  CloseDrivers();
  road_ = TRoad::Refresh;
  LinkRenderRoad();
  MMRingBuffer1->SetQueueMode(TMMQueueMode::qmNone);
  WavFilePlay->SetPosition(0);
  WavFilePlay->SetEnabled(true);
  LinkInOrder({WavFilePlay, RefreshFlush, Trigger, MMPeakDetect2});
  LinkInOrder({MMConnector3, RefreshTrim, Sink});
  // Once linked, the equalizer knows the format it will filter.
  const std::int32_t Latency = RenderLatency();
  RefreshFlush->SetFrames(Latency);
  RefreshTrim->SetFrames(Latency);
}

void TAudioChain::UnwireRefresh() {
  try {
    WavFilePlay->SetOutput(MMPeakDetect2);
  } catch (const std::exception&) {
    WavFilePlay->SetOutput(nullptr);
  }
  RefreshFlush->SetOutput(nullptr);
  MMConnector3->SetOutput(nullptr);
  RefreshTrim->SetOutput(nullptr);
}

std::int32_t TAudioChain::RenderLatency() const { return EQStereo->GetLatency() + DSPPlugin->GetLatency(); }

void TAudioChain::CloseDrivers() {
  for (const auto& Entry : runStops_) Entry.second();
  Trigger->CloseTrigger();
  MMWaveIn1->CloseDevice();
  MMWaveOut1->CloseDevice();
  MMWaveOut1->SetLooping(false);
}

void TAudioChain::CloseInputRoad() {
  if (MMWaveIn1->IsStarted()) CloseDrivers();
}

void TAudioChain::StartInput() { MMWaveIn1->StartDevice(); }

void TAudioChain::StartOutput() { MMWaveOut1->StartDevice(); }

void TAudioChain::RemoveRun(const void* Run) {
  std::erase_if(runStops_, [Run](const auto& Entry) { return Entry.first == Run; });
}

void TAudioChain::Shutdown() {
  Trigger->OnStop = nullptr;
  Trigger->OnClose = nullptr;
  Trigger->OnError = nullptr;
  Trigger->OnErrorEx = nullptr;
  Trigger->CloseTrigger();
  WaveRecorder->StopRecording();
  MMWaveIn1->CloseDevice();
  MMWaveOut1->CloseDevice();
}

bool TAudioChain::PlugInFree() const {
  if (!RestorationRunning || !RestorationRunning()) return true;
  MessageDlg(kBatchRestorationRunningText, TMsgDlgType::mtInformation, mbOK);
  return false;
}

bool TAudioChain::PlugInFreeForRestoration() const {
  // What would keep the restoration's node off the module is a run's hold on it, which the
  // engine keeps; whether the node reads as started says less.
  if (!DSPPlugin->IsModuleHeld()) return true;
  MessageDlg(kPlugInPlayingText, TMsgDlgType::mtInformation, mbOK);
  return false;
}
