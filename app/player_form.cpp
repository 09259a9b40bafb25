// The player window: playing, looping and recording through the main window's chain, and
// refreshing a file into a new one through the equalizer and the plug-in.
#include "app/player_form.h"

#include <algorithm>
#include <filesystem>

#include "app/chain_links.h"
#include "app/channel_level.h"
#include "app/help_form.h"
#include "app/main_form.h"
#include "app/stored_settings.h"
#include "displays/level.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/file_utils.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/text_format.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/mpeg_file.h"
#include "media/wave_file.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/forms/wheel_switch.h"

namespace {
// Label34's caption whenever the player holds no file, both when the window is built and after
// ShowNoFile.
constexpr const char* kNoFileText = "No mp3/wav File selected";
}  // namespace

// The window reopens where its left and top were stored, or at 0,0. The controls must exist before
// BindHandlers, which hangs handlers on each of them.
TFrmWavFile::TFrmWavFile(TComponent* AOwner, TForm1& Main) : TForm(AOwner), main_(Main) {
  SetName("FrmWavFile");
  SetCaption("Mp3 Player and refresher - Wave Recorder and Player ");
  SetBounds(ReadMainInteger(storekey::PlayerLeft, 0), ReadMainInteger(storekey::PlayerTop, 0), 640, 400);
  CreateControls();
  BindHandlers();
}

// The three helpers fix the layout rules. Labels are 18 high and never autosize. LED panels all
// sit at top 34, 24 high. Transport buttons run in one row at top 120, 44 apart, so index 3 (stop)
// lands at left 10 + 3 * 44 = 142.
void TFrmWavFile::CreateControls() {
  auto label = [this](const char* Name, const char* Text, int Left, int Top, int Width) {
    auto* L = Place<TLabel>(this, this, Name, Left, Top, Width, 18);
    L->SetAutoSize(false);
    L->SetCaption(Text);
    return L;
  };
  auto led = [this](const char* Name, const char* Unit, int Left, int Width, int Digits) {
    auto* P = Place<TMMLEDPanel>(this, this, Name, Left, 34, Width, 24);
    P->SetNumDigits(Digits);
    P->SetUnit(Unit);
    return P;
  };
  auto button = [this](const char* Name, int Index, TMMGlyph Glyph, const char* Hint) {
    auto* B = Place<TMMBitmapButton>(this, this, Name, 10 + Index * 44, 120, 40, 32);
    B->SetGlyph(Glyph);
    B->SetHint(Hint);
    return B;
  };

  // The file and its format.
  Label34 = label("Label34", kNoFileText, 10, 8, 570);
  Label34->Font().SetBold(true);
  MMLEDPanel9 = led("MMLEDPanel9", "kb", 10, 112, 6);
  lab_Srate = led("lab_Srate", "Hz", 128, 112, 6);
  lab_bit = led("lab_bit", "Bit", 246, 76, 2);
  mpkbit = led("mpkbit", "KBit/s", 328, 136, 4);
  MMLEDMode2 = Place<TMMLEDMode>(this, this, "MMLEDMode2", 470, 34, 84, 24);

  label("LabelTime", "Time :", 10, 66, 48);
  lab_time = label("lab_time", "00:00.000", 60, 66, 90);
  label("LabelRemain", "Remain :", 160, 66, 64);
  lab_remain = label("lab_remain", "00:00.000", 226, 66, 90);
  lblLayer = label("lblLayer", "Layer", 340, 66, 40);
  lblLayer2 = label("lblLayer2", "III", 382, 66, 30);
  // Layer, frame count and "Frames" stay hidden until ShowFileInfo finds an MPEG source.
  lblLayer2->SetVisible(false);
  labTperF = label("labTperF", "0", 420, 66, 70);
  labTperF->SetAlignment(TAlignment::taRightJustify);
  labTperF->SetVisible(false);
  labFrames = label("labFrames", "Frames", 494, 66, 60);
  labFrames->SetVisible(false);

  TrackBar = Place<TMMSlider>(this, this, "TrackBar", 10, 90, 570, 24);
  TrackBar->SetMinValue(0);
  // A maximum of 0 and a disabled slider mean no file. Loading sets the maximum to the file's
  // length in milliseconds.
  TrackBar->SetMaxValue(0);
  TrackBar->SetEnabled(false);

  // The transport: all but eject, loop and the record file start disabled.
  btn_eject = button("btn_eject", 0, TMMGlyph::glEject, "Load Mp3,wav");
  btn_play = button("btn_play", 1, TMMGlyph::glPlay, "Play");
  btn_pause = button("btn_pause", 2, TMMGlyph::glPause, "Pause");
  btn_stop = button("btn_stop", 3, TMMGlyph::glStop, "Stop");
  btn_scip_b = button("btn_scip_b", 4, TMMGlyph::glBackward, "10 % Backward");
  btn_scip_f = button("btn_scip_f", 5, TMMGlyph::glForward, "10 % Forward");
  bntloop1 = button("bntloop1", 6, TMMGlyph::glLoop, "Play Loop from Start x ms to End x ms");
  btn_Rec_File = button("btn_Rec_File", 7, TMMGlyph::glFile, "Select record file");
  btn_Rec = button("btn_Rec", 8, TMMGlyph::glRecord, "Start Recording");
  // These come on once a file is loaded (SetTransportEnabled) or a record file is chosen
  // (btn_Rec).
  for (TMMBitmapButton* B : {btn_play, btn_pause, btn_stop, btn_scip_b, btn_scip_f, btn_Rec}) B->SetEnabled(false);

  label("LabelVolume", "Volume", 420, 118, 100);
  Volume = Place<TMMBitmapSlider>(this, this, "Volume", 420, 136, 110, 20);
  Volume->SetMinValue(0);
  // The slider's position is passed as is to the file source's SetVolume on a change and on
  // loading.
  Volume->SetMaxValue(26500);
  Volume->SetPosition(16300);
  label("LabelPanning", "Pan", 540, 118, 40);
  // Runs from -32000 to 32000, centred at 0, and is passed as is to SetPanning.
  Panning = PlaceRanged<TMMWheel>(this, this, "Panning", 540, 134, 36, 36, -32000, 32000, 0);

  // Loop and fade.
  Label24 = label("Label24", " Start Loop sec: ", 10, 180, 110);
  // The loop fields hold whole seconds. LoopStart and LoopEnd turn them into milliseconds.
  edts1 = PlaceRanged<TMMNumberEdit>(this, this, "edts1", 122, 176, 90, 24, 0, 9999999, 0);
  Label25 = label("Label25", " End Loop sec: ", 222, 180, 110);
  edte1 = PlaceRanged<TMMNumberEdit>(this, this, "edte1", 334, 176, 90, 24, 1, 99999999, 1);
  labFade = label("labFade", "Fade Out", 10, 212, 70);
  labFade->SetHint("Fade Out Mp3 or Wav");
  labFade->Font().SetBold(true);
  label("LabelFadeTime", "Fade out Time", 90, 212, 96);
  // Runs from 500 to 15000, starting at 7000, and is passed as is to the source's FadeOut when
  // labFade is clicked.
  numFade = PlaceRanged<TMMNumberEdit>(this, this, "numFade", 190, 208, 80, 24, 500, 15000, 7000);

  // Refresh.
  btn_write = PlaceCaptioned<TButton>(this, this, "btn_write", "Save to mp3 file with EQ settings", 10, 244, 280, 28);
  btn_write->SetHint("File will be saved with Eq and Vivifer settings");
  btn_wave = PlaceCaptioned<TButton>(this, this, "btn_wave", "Save to wav file with EQ settings", 300, 244, 280, 28);
  btn_wave->SetHint("File will be saved with Eq and Vivifer settings");
  // The main window's gauge timer fills this with the refresh's position as a percentage of the
  // file's length.
  ProgressBar1 = Place<TProgressBar>(this, this, "ProgressBar1", 10, 280, 460, 20);
  lab_sec = label("lab_sec", "0.0", 480, 281, 56);
  lab_sec->SetAlignment(TAlignment::taRightJustify);
  label("LabelSec", "sec.", 540, 281, 40);
  lab_recFile = label("lab_recFile", "No record File selected", 10, 308, 570);

  Button1 = PlaceCaptioned<TButton>(this, this, "Button1", "HELP  >>  Direct HELP for the Wave Player or Refresher  <<  HELP", 10, 336, 570, 28);

  MMLevel5 = PlaceChannelLevel(this, this, "MMLevel5", 594, 10, 16, 354, TMMChannel::chLeft);
  MMLevel6 = PlaceChannelLevel(this, this, "MMLevel6", 614, 10, 16, 354, TMMChannel::chRight);

  // wavetimer drives the slider and the loop jump. Timer1 counts the refresh's seconds into
  // lab_sec.
  wavetimer = MakeTimer(this, "wavetimer", 500);
  Timer1 = MakeTimer(this, "Timer1", 1000);
}

// The reset comes first, so an empty or non-MPEG source leaves no MPEG fields or rates from the
// file before. The source's own format fills the fields next, and an MPEG file then overrides
// mode, rate and bitrate with the decoder's values.
void TFrmWavFile::ShowFileInfo() {
  lblLayer2->SetVisible(false);
  labTperF->SetVisible(false);
  labFrames->SetVisible(false);
  lab_Srate->SetValue(0);
  mpkbit->SetValue(0);
  TMMAudioFile* Source = main_.WavFilePlay;
  if (Source->IsEmpty()) return;

  const std::int64_t Length = Source->GetLength();
  Label25->SetCaption(MillisecondsToTextWithMs(Length));
  // The length goes into the end-loop field in seconds, clamped to its range. 185500 ms gives 185,
  // and a file shorter than a second gives the minimum 1.
  edte1->SetValue(static_cast<int>(std::clamp<std::int64_t>(Length / 1000, edte1->GetMinValue(), edte1->GetMaxValue())));
  // The format the file plays in: its own rate, bits and channels.
  if (const WAVEFORMATEX* Format = Source->GetWaveFormat()) {
    lab_Srate->SetValue(static_cast<int>(Format->nSamplesPerSec));
    lab_bit->SetValue(Format->wBitsPerSample);
    MMLEDMode2->SetMode(Format->nChannels >= 2 ? TMMLEDModeKind::lmStereo : TMMLEDModeKind::lmMono);
  }
  const std::string Name = Source->GetFileName();
  Label34->SetCaption(std::filesystem::path(Name).filename().string());
  // A negative size counts as 0. 2,500,000 bytes shows as 2441 kb.
  MMLEDPanel9->SetValue(static_cast<int>(std::max<std::int64_t>(GetFileSizeByName(Name), 0) / 1024));

  // For any other file type the format fields set above stand.
  if (Source->GetFileType() != TMMAudioFileType::ftMpeg) return;
  // Made on first use: an MPEG file opened means the decoder library is there, and a
  // program without it starts without the library's missing-file box.
  if (!mp3File) mp3File = Make<TMMMPEGFile>(this, "mp3File");
  mp3File->SetFileName(Name);
  // A dual-channel stream has two channels as much as a stereo one.
  MMLEDMode2->SetMode(mp3File->GetMode() == TSampleMode::smSingleChannel ? TMMLEDModeKind::lmMono
                                                                         : TMMLEDModeKind::lmStereo);
  lab_Srate->SetValue(mp3File->GetPlayBackRate());
  mpkbit->SetValue(mp3File->GetBitRate());
  labTperF->SetCaption(std::to_string(mp3File->GetFrames()));
  labTperF->SetVisible(true);
  labFrames->SetVisible(true);
  const std::int32_t Layer = mp3File->GetLayer();
  // Any layer other than 1 or 2 shows "III".
  lblLayer2->SetCaption(Layer == 1 ? "I" : Layer == 2 ? "II" : "III");
  lblLayer2->SetVisible(true);
}

namespace {

constexpr const char* kSelectFileText = "Please, select a Wave or MP3 file!";
constexpr const char* kSelectRefreshFileText = "Please, select a Wave or a MP3 File!!!";
constexpr const char* kEqualizedFileText =
    "Warning!!! We found a _EQ in the file, so this is a recorded file with Equalizer Settings !!!\n\n"
    "We turned OFF the EQ, otherwise you will have double effect. And that sounds not nice.";
constexpr const char* kRefreshStoppedText =
    "The refresh was stopped before the end of the file, so nothing was written to:\n";
constexpr const char* kRefreshTargetIsSourceText = "The file to write is the file to refresh itself, so nothing was written:\n";
// Description and pattern pairs separated by "|". Unlike the play list's filter, this one also
// offers CD audio tracks.
constexpr const char* kOpenFilter =
    "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
    "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx|CDA(*.cda)|*.cda";

// An information box with a single OK button.
void Inform(const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtInformation, mbOK); }

// Slider positions are int. A millisecond value is clamped to 0..INT32_MAX, so -5 gives 0.
int SliderValue(std::int64_t Ms) { return static_cast<int>(std::clamp<std::int64_t>(Ms, 0, INT32_MAX)); }

}  // namespace

// Key preview lets the form see a key before the focused control does, so W closes the window from
// anywhere in it.
void TFrmWavFile::BindHandlers() {
  btn_eject->OnClick = [this](TObject*) { btn_ejectClick(); };
  btn_play->OnClick = [this](TObject*) { btn_playClick(); };
  btn_pause->OnClick = [this](TObject*) { btn_pauseClick(); };
  btn_stop->OnClick = [this](TObject*) { btn_stopClick(); };
  btn_scip_f->OnClick = [this](TObject*) { btn_scip_fClick(); };
  btn_scip_b->OnClick = [this](TObject*) { btn_scip_bClick(); };
  bntloop1->OnClick = [this](TObject*) { bntloop1Click(); };
  btn_Rec_File->OnClick = [this](TObject*) { btn_Rec_FileClick(); };
  btn_Rec->OnClick = [this](TObject*) { btn_RecClick(); };
  TrackBar->OnChange = [this](TObject*) { TrackBarChange(); };
  TrackBar->OnTrack = [this](TObject*) { TrackBarTrack(); };
  TrackBar->OnTrackEnd = [this](TObject*) { TrackBarTrackEnd(); };
  Volume->OnChange = [this](TObject*) { VolumeChange(); };
  Panning->OnChange = [this](TObject*) { PanningChange(); };
  labFade->OnClick = [this](TObject*) { labFadeClick(); };
  edts1->OnChange = [this](TObject*) { edts1Change(); };
  edte1->OnChange = [this](TObject*) { edte1Change(); };
  btn_write->OnClick = [this](TObject*) { btn_writeClick(); };
  btn_wave->OnClick = [this](TObject*) { btn_waveClick(); };
  wavetimer->OnTimer = [this](TObject*) { wavetimerTimer(); };
  Timer1->OnTimer = [this](TObject*) { Timer1Timer(); };
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  SetKeyPreview(true);
  OnKeyPress = [this](TObject*, char& Key) { FormKeyPress(Key); };
  // Closing the window ends a refresh: nothing would be left to show its end.
  OnClose = [this](TObject*, TCloseAction&) { StopRefresh(); };
}

// Only these five. Eject, loop and the record buttons are managed elsewhere.
void TFrmWavFile::SetTransportEnabled(bool Value) {
  for (TMMBitmapButton* B : {btn_scip_f, btn_pause, btn_play, btn_stop, btn_scip_b}) B->SetEnabled(Value);
}

void TFrmWavFile::ShowTime(TLabel* Label, std::int64_t Ms) { Label->SetCaption(MillisecondsToTextWithMs(Ms)); }

// The field is widened before the multiply, so even 99999999 seconds fits in milliseconds.
std::int64_t TFrmWavFile::LoopStart() const { return std::int64_t{edts1->GetValue()} * 1000; }

std::int64_t TFrmWavFile::LoopEnd() const { return std::int64_t{edte1->GetValue()} * 1000; }

// The main window's version stops any refresh and recording, closes the trigger and closes both
// wave devices.
void TFrmWavFile::CloseDrivers() { main_.CloseDrivers(); }

// Returns true only while the player still holds a file. A stale file is dropped through
// ShowNoFile, and then Text is shown and false returned.
bool TFrmWavFile::HasFile(const char* Text) {
  // The file source can lose the player's file behind its back (a failed load from the
  // batch window): then the player has none.
  TMMAudioFile* Source = main_.WavFilePlay;
  if (!currentFile_.empty() && (Source->IsEmpty() || Source->GetFileName() != currentFile_)) ShowNoFile();
  if (!currentFile_.empty()) return true;
  Inform(Text);
  return false;
}

// currentFile_ is cleared first. The caption is set after ShowFileInfo, because that call writes
// the source's file name into Label34 whenever the source is not empty.
void TFrmWavFile::ShowNoFile() {
  currentFile_.clear();
  ShowFileInfo();
  Label34->SetCaption(kNoFileText);
  MMLEDPanel9->SetValue(0);
  SetTransportEnabled(false);
  TrackBar->SetPosition(0);
  TrackBar->SetMaxValue(0);
  TrackBar->SetEnabled(false);
}

// --- Loading ------------------------------------------------------------------------------

void TFrmWavFile::FileLoaded() {
  // Called from the main window's eject after it has reloaded the stored file into the source.
  TMMAudioFile* Source = main_.WavFilePlay;
  currentFile_ = Source->GetFileName();
  ShowFileInfo();
  SetTransportEnabled(true);
  // The slider's range is the whole file in milliseconds.
  TrackBar->SetMaxValue(SliderValue(Source->GetLength()));
  TrackBar->SetPosition(0);
  TrackBar->SetEnabled(true);
  // The times show the new file even where the slider stood at 0 already.
  TrackBarChange();
}

// Everything is stopped before the dialog opens, so a cancel leaves the player stopped. A load
// that fails or throws ends in ShowNoFile.
void TFrmWavFile::btn_ejectClick() {
  btn_stopClick();
  TMMWaveOpenDialog* Dialog = main_.MMWaveOpenDialog1;
  Dialog->SetFilter(kOpenFilter);
  if (!Dialog->Execute()) return;
  const std::string Name = Dialog->GetFileName();
  // A file that can't be loaded leaves the player without a file, and the user is told why.
  try {
    main_.MMWaveIn1->CloseDevice();
    Dialog->SetInitialDir(std::filesystem::path(Name).parent_path().string());
    // Cleared before the load, so a throwing SetFileName leaves no file behind.
    currentFile_.clear();
    TMMAudioFile* Source = main_.WavFilePlay;
    Source->SetFileName(Name);
    if (Source->IsEmpty()) {
      ShowNoFile();
      Inform(Name + " could not be loaded: it holds no audio the player can play.");
      return;
    }
    currentFile_ = Source->GetFileName();
    TrackBar->SetMaxValue(SliderValue(Source->GetLength()));
    // Stored under the key that the main window's eject reads back.
    WriteMainString(storekey::WaveFile, Name);
    // Neither sink gets a file name here. Only a refresh names them, and RefreshEnded clears them
    // again.
    main_.mp3Encoder->SetFileName("");
    main_.rec_file->SetFileName("");
    ShowFileInfo();
    main_.MMPeakDetect2->SetInput(Source);
    TrackBar->SetEnabled(true);
    TrackBar->SetPosition(0);
    TrackBarChange();
    Source->SetVolume(Volume->GetPosition());
    SetTransportEnabled(true);
    // The main window's handler runs only while the equalizer is enabled, which matches the
    // message telling the user the EQ was turned off.
    if (IsEqualizedName(Name)) {
      Inform(kEqualizedFileText);
      if (main_.EQStereo->GetEnabled()) main_.MMLEDLABEL1Click();
    }
  } catch (const std::exception& E) {
    ShowNoFile();
    Inform(Name + " could not be loaded: " + E.what() + ".");
  }
}

// --- Playing ------------------------------------------------------------------------------

void TFrmWavFile::btn_playClick() {
  // Play fixes the source's volume at 16384 and restarts the plug-in before the output device
  // starts.
  if (!HasFile(kSelectFileText)) return;
  main_.WireFilePlayChain();
  main_.WavFilePlay->SetVolume(16384);
  main_.DSPPlugin->RestartModule();
  main_.MMWaveOut1->StartDevice();
  btn_play->SetDown(true);
  wavetimer->SetEnabled(true);
  main_.TimerDetect->SetEnabled(true);
  main_.TimScan->SetEnabled(true);
}

// Does nothing before the output has started. Play is disabled while paused and comes back when
// the device restarts.
void TFrmWavFile::btn_pauseClick() {
  TMMWaveOut* Out = main_.MMWaveOut1;
  if (!Out->IsStarted()) return;
  if (!Out->IsPaused()) {
    Out->PauseDevice();
    btn_play->SetDown(false);
    btn_play->SetEnabled(false);
  } else {
    Out->RestartDevice();
    btn_play->SetDown(true);
    btn_play->SetEnabled(true);
  }
}

void TFrmWavFile::btn_scip_fClick() {
  TMMAudioFile* Source = main_.WavFilePlay;
  // Moves a tenth of the length forward. With a length of 200000 at 50000 it goes to 70000.
  Source->SetPosition(Source->GetPosition() + Source->GetLength() / 10);
  TrackBar->SetPosition(SliderValue(Source->GetPosition()));
}

void TFrmWavFile::btn_scip_bClick() {
  TMMAudioFile* Source = main_.WavFilePlay;
  // Clamped at 0. At 10000 with a length of 200000 it goes to max(-10000, 0) = 0.
  Source->SetPosition(std::max<std::int64_t>(Source->GetPosition() - Source->GetLength() / 10, 0));
  TrackBar->SetPosition(SliderValue(Source->GetPosition()));
}

// The timer is off while the output is stopped, rewired and moved to the loop start. With
// loopActive_ set, wavetimerTimer then jumps back each time the end is passed.
void TFrmWavFile::bntloop1Click() {
  if (!HasFile(kSelectFileText)) return;
  wavetimer->SetEnabled(false);
  main_.MMWaveOut1->StopDevice();
  main_.WireFilePlayChain();
  main_.WavFilePlay->SetVolume(16384);
  main_.MMWaveOut1->SetLooping(true);
  main_.WavFilePlay->SetEnabled(true);
  main_.WavFilePlay->SetPosition(LoopStart());
  loopActive_ = true;
  bntloop1->SetDown(true);
  main_.MMWaveOut1->StartDevice();
  wavetimer->SetEnabled(true);
}

void TFrmWavFile::btn_stopClick() {
  // The timers go off first so no tick runs during the teardown. The volume drops to 0 and looping
  // ends.
  main_.TimScan->SetEnabled(false);
  main_.TimerDetect->SetEnabled(false);
  wavetimer->SetEnabled(false);
  StopRefresh();
  StopRecording();
  // A record file chosen but never recorded into: the player's buttons come back.
  if (!recordFile_.empty()) LeaveRecording();
  main_.WavFilePlay->SetVolume(0);
  main_.MMWaveIn1->CloseDevice();
  main_.ClearSpectrumPeaks();
  TrackBar->SetPosition(0);
  main_.MMWaveOut1->SetLooping(false);
  for (TMMBitmapButton* B : {btn_pause, bntloop1, btn_play}) B->SetDown(false);
  loopActive_ = false;
}

// Does nothing unless recording. The recorder's write goes to a temporary file, which is committed
// to recordFile_ only when no write failed. On success that file becomes the player's source.
void TFrmWavFile::StopRecording() {
  if (!recording_) return;
  TMMWaveRecorder* Recorder = main_.WaveRecorder;
  Recorder->StopRecording();
  recording_ = false;
  // The recording goes to the record file only whole; the recorder lets go of its file.
  const bool WriteFailed = Recorder->GetWriteFailed();
  const int WriteError = Recorder->WaveFile().GetWriteError();
  // Cleared only after the failure flag and the error were read above.
  Recorder->GetWave()->SetFileName("");
  std::string Failure;
  if (WriteFailed) {
    recordWrite_.Discard();
    Failure = NotWrittenText(recordFile_, SinkFailureReason(WriteError));
  } else {
    Failure = recordWrite_.Commit();
  }
  if (!Failure.empty()) Inform(Failure);
  try {
    if (Failure.empty()) main_.WavFilePlay->SetFileName(recordFile_);
  } catch (const std::exception& E) {
    Inform(E.what());
  }
  // The player holds a file only when the commit succeeded and the source loaded it. Otherwise
  // currentFile_ is empty and the transport stays off in LeaveRecording.
  currentFile_ = Failure.empty() && !main_.WavFilePlay->IsEmpty() ? main_.WavFilePlay->GetFileName() : std::string();
  main_.MMWaveOpenDialog1->SetFileName(currentFile_);
  TrackBar->SetMaxValue(SliderValue(main_.WavFilePlay->GetLength()));
  ShowFileInfo();
  LeaveRecording();
}

// Record stays disabled until a new record file is chosen. Clearing recordFile_ is what
// btn_stopClick tests to know a record file is pending.
void TFrmWavFile::LeaveRecording() {
  SetTransportEnabled(!currentFile_.empty());
  btn_eject->SetEnabled(true);
  btn_write->SetEnabled(true);
  btn_wave->SetEnabled(true);
  btn_Rec->SetDown(false);
  btn_Rec->SetEnabled(false);
  lab_recFile->SetVisible(false);
  recordFile_.clear();
}

void TFrmWavFile::OutputStopped() {
  // Releases the buttons that show a running output.
  for (TMMBitmapButton* B : {btn_play, bntloop1, btn_Rec}) B->SetDown(false);
}

// --- Position, volume, fade ---------------------------------------------------------------

void TFrmWavFile::TrackBarChange() {
  // Both times come from the slider. At 60000 of 185500 the remaining time is 125500.
  const std::int64_t Position = TrackBar->GetPosition();
  ShowTime(lab_time, Position);
  ShowTime(lab_remain, main_.WavFilePlay->GetLength() - Position);
}

// While tracking_ is set, wavetimerTimer leaves the slider alone. The source moves only when the
// drag ends.
void TFrmWavFile::TrackBarTrack() { tracking_ = true; }

void TFrmWavFile::TrackBarTrackEnd() {
  main_.WavFilePlay->SetPosition(TrackBar->GetPosition());
  tracking_ = false;
}

void TFrmWavFile::VolumeChange() { main_.WavFilePlay->SetVolume(Volume->GetPosition()); }

void TFrmWavFile::PanningChange() { main_.WavFilePlay->SetPanning(Panning->GetValue()); }

void TFrmWavFile::labFadeClick() { main_.WavFilePlay->FadeOut(numFade->GetValue()); }

// The label keeps saying which end of the loop its field holds, with the time after it.
void TFrmWavFile::edts1Change() {
  // Values of 0 or 1 leave the caption as it is. At 75 the caption shows " Start " and the text
  // for 75000 ms.
  if (edts1->GetValue() > 1) Label24->SetCaption(" Start " + MillisecondsToTextWithMs(LoopStart()));
}

void TFrmWavFile::edte1Change() {
  if (edte1->GetValue() > 1) Label25->SetCaption(" End " + MillisecondsToTextWithMs(LoopEnd()));
}

// The slider follows the source unless the user is dragging it. With a loop of 10 to 20 s, a
// position of 20500 exceeds 20000 and jumps back to 10000 between a pause and a restart.
void TFrmWavFile::wavetimerTimer() {
  TMMAudioFile* Source = main_.WavFilePlay;
  if (!tracking_) TrackBar->SetPosition(SliderValue(Source->GetPosition()));
  if (loopActive_ && Source->GetPosition() > LoopEnd()) {
    TMMWaveOut* Out = main_.MMWaveOut1;
    Out->PauseDevice();
    Source->SetPosition(LoopStart());
    Out->RestartDevice();
  }
  // Record is enabled only while a record file is chosen, and then the time shown is the
  // recorder's.
  if (btn_Rec->GetEnabled()) ShowTime(lab_time, main_.WaveRecorder->GetPosition());
}

void TFrmWavFile::Timer1Timer() {
  // seconds_ goes up by one for each Timer1 tick.
  ++seconds_;
  lab_sec->SetCaption(std::to_string(seconds_));
}

// --- Recording ----------------------------------------------------------------------------

void TFrmWavFile::btn_Rec_FileClick() {
  main_.MMWaveIn1->CloseDevice();
  TMMWaveSaveDialog* Dialog = main_.MMWaveSaveDialog1;
  Dialog->SetFilter("Wave-Files(*.wav)|*.wav");
  Dialog->SetTitle("Save Wave File as");
  // The recorder writes over the file it is given: the user is asked first.
  Dialog->SetOptions(Dialog->GetOptions() | ofOverwritePrompt);
  if (!Dialog->Execute()) return;
  recordFile_ = Dialog->GetFileName();
  btn_Rec->SetEnabled(true);
  lab_recFile->SetCaption(recordFile_);
  lab_recFile->SetVisible(true);
  // Eject and the transport stay off while a record file is chosen. LeaveRecording turns them back
  // on.
  for (TMMBitmapButton* B : {btn_scip_f, btn_eject, btn_play, btn_pause, btn_scip_b}) B->SetEnabled(false);
  // A refresh rewires the chain the recording feeds.
  btn_write->SetEnabled(false);
  btn_wave->SetEnabled(false);
}

void TFrmWavFile::btn_RecClick() {
  // Closing the drivers first ends any refresh or recording that uses the same chain.
  CloseDrivers();
  TForm1& M = main_;
  // The user agreed in the save dialog to replace what is at the record file.
  if (const std::string Failure = recordWrite_.Begin({}, recordFile_, TWholeFileWrite::TReplace::Always);
      !Failure.empty()) {
    Inform(Failure);
    return;
  }
  M.WaveRecorder->GetWave()->SetFileName(recordWrite_.TemporaryName());
  M.WaveRecorder->SetOutput(M.MMPeakDetect2);
  // The recording enters at the input analysis and passes through the equalizer and the plug-in to
  // MMConnector3, the same road a refresh takes after its trigger.
  LinkInOrder({M.MMPeakDetect2, M.MMConnector2, M.EQStereo, M.DSPPlugin, M.MMConnector1, M.PeakDetect,
               M.MMConnector3});
  M.WaveRecorder->StartRecording();
  btn_Rec->SetDown(true);
  recording_ = true;
  btn_stop->SetEnabled(true);
  wavetimer->SetEnabled(true);
  lab_Srate->SetValue(M.WaveRecorder->GetSampleRate());
  // The bit depth shown is always 16, whatever the recorder takes.
  lab_bit->SetValue(16);
}

// --- Refresh ------------------------------------------------------------------------------

void TFrmWavFile::btn_writeClick() { Refresh(TRefreshKind::rkMp3); }

void TFrmWavFile::btn_waveClick() { Refresh(TRefreshKind::rkWav); }

// Refuses when there is no file, when the target would be the source itself, or when the user
// cancels the replace question. The sink then writes a temporary file, and RefreshEnded commits or
// discards it.
void TFrmWavFile::Refresh(TRefreshKind Kind) {
  if (!HasFile(kSelectRefreshFileText)) return;
  TForm1& M = main_;
  M.TimScan->SetInterval(250);
  CloseDrivers();
  // The target's name is derived from the source's name and the kind of sink.
  const std::string Target = RefreshTargetName(currentFile_, Kind);
  if (ResolvesToSource(currentFile_, Target)) {
    Inform(kRefreshTargetIsSourceText + Target);
    return;
  }
  // The target's name comes from the source's: a file there is replaced only when the
  // user says so.
  const std::optional<TWholeFileWrite::TReplace> Replace = AskHowToWrite(Target);
  if (!Replace) return;
  if (const std::string Failure = refreshWrite_.Begin(currentFile_, Target, *Replace); !Failure.empty()) {
    Inform(Failure);
    return;
  }
  M.WavFilePlay->SetVolume(16384);
  // The whole road for either sink: file -> trigger -> input analysis -> equalizer ->
  // plug-in -> output analysis -> sink. The ring buffer and the output device are out.
  LinkInOrder({M.MMPeakDetect2, M.MMConnector2, M.EQStereo, M.DSPPlugin, M.MMConnector1, M.PeakDetect,
               M.MMConnector3});
  M.MMRingBuffer1->SetQueueMode(TMMQueueMode::qmNone);
  M.WavFilePlay->SetPosition(0);
  M.WavFilePlay->SetEnabled(true);
  TMMDSPComponent* Sink = nullptr;
  if (Kind == TRefreshKind::rkMp3) {
    M.mp3Encoder->SetFileName(refreshWrite_.TemporaryName());
    Sink = M.mp3Encoder;
  } else {
    M.rec_file->SetFileName(refreshWrite_.TemporaryName());
    Sink = M.rec_file;
  }
  lab_recFile->SetCaption(Target);
  ProgressBar1->SetPosition(0);
  M.Timer_Gauge->SetEnabled(true);
  // The source is joined to the chain only after the sink has its file.
  LinkInOrder({M.WavFilePlay, M.Trigger, M.MMPeakDetect2});
  M.MMConnector3->SetOutput(Sink);
  // The plug-in starts without what the last song left in it.
  M.DSPPlugin->RestartModule();

  refreshKind_ = Kind;
  refreshTarget_ = Target;
  // All refresh state is reset before the trigger starts. refreshStarting_ makes RefreshEnded
  // ignore a close that fires inside StartTrigger, so a failed start is ended only once, here in
  // the catch.
  refreshRunning_ = true;
  refreshStopped_ = false;
  refreshFailed_ = false;
  refreshFailure_.clear();
  // The controls stay off for the whole run. RefreshEnded turns them back on.
  SetRefreshControlsEnabled(false);
  refreshStarting_ = true;
  try {
    M.Trigger->StartTrigger();
  } catch (const std::exception& E) {
    // The trigger closed itself: the refresh ends there, and its message says why.
    refreshStarting_ = false;
    refreshFailed_ = true;
    refreshFailure_ = E.what();
    RefreshEnded();
    return;
  }
  refreshStarting_ = false;
  // The timers run only once the trigger has started.
  M.TimerDetect->SetEnabled(true);
  M.TimScan->SetEnabled(true);
  wavetimer->SetEnabled(true);
  Timer1->SetEnabled(true);
}

void TFrmWavFile::SetRefreshControlsEnabled(bool Value) {
  // The position controls and play need both Value and a file. With Value true and no file, eject
  // is enabled but play is not.
  const bool Positions = Value && !currentFile_.empty();
  for (TControl* C : std::initializer_list<TControl*>{TrackBar, btn_scip_f, btn_scip_b}) C->SetEnabled(Positions);
  btn_play->SetEnabled(Positions);
  for (TControl* C : std::initializer_list<TControl*>{btn_eject, bntloop1, btn_write, btn_wave, btn_Rec_File})
    C->SetEnabled(Value);
}

void TFrmWavFile::StopRefresh() {
  if (!refreshRunning_) return;
  // Set before StopTrigger, because the trigger's close can run RefreshEnded inside it, and that
  // reads this flag to discard the file.
  refreshStopped_ = true;
  // The trigger's stop ends the run and closes it (TriggerStop); its close ends the refresh.
  main_.Trigger->StopTrigger();
  // A trigger that was stopped already, or could not be closed, ends it here.
  if (refreshRunning_) main_.Trigger->CloseTrigger();
  if (refreshRunning_) RefreshEnded();
}

// Reached from the trigger's close, from StopRefresh and from a failed start. The refreshRunning_
// guard makes each call after the first do nothing. The source is led back to the input analysis
// and the sink is detached.
void TFrmWavFile::RefreshEnded() {
  if (!refreshRunning_ || refreshStarting_) return;
  refreshRunning_ = false;
  TForm1& M = main_;
  wavetimer->SetEnabled(false);
  Timer1->SetEnabled(false);
  M.TimerDetect->SetEnabled(false);
  M.Timer_Gauge->SetEnabled(false);
  M.WavFilePlay->SetOutput(M.MMPeakDetect2);
  M.MMConnector3->SetOutput(nullptr);
  recording_ = false;
  // A sink still open (the trigger's close failed) lets go of its file before it goes.
  for (TMMDSPComponent* Sink : {static_cast<TMMDSPComponent*>(M.mp3Encoder), static_cast<TMMDSPComponent*>(M.rec_file)})
    try {
      // The loop variable has the base type, so the test picks each sink's own IsOpened. An
      // exception from Close is swallowed so the other sink and the rest of the cleanup still run.
      if (M.mp3Encoder == Sink ? M.mp3Encoder->IsOpened() : M.rec_file->IsOpened()) Sink->Close();
    } catch (const std::exception&) {
    }
  const bool Mp3 = refreshKind_ == TRefreshKind::rkMp3;
  // The failure state is read from the sink of this refresh's kind, before both names are cleared
  // below.
  const bool WriteFailed = Mp3 ? M.mp3Encoder->GetWriteFailed() : M.rec_file->GetWriteFailed();
  const int WriteError = Mp3 ? M.mp3Encoder->GetWriteError() : M.rec_file->GetWriteError();
  M.rec_file->SetFileName("");
  M.mp3Encoder->SetFileName("");
  M.ClearSpectrumPeaks();
  SetRefreshControlsEnabled(true);
  std::string Failure;
  // A stop wins over a failure. For a failure, the reason is the sink's write error first, then
  // the trigger's message, then a fixed text.
  if (refreshStopped_) {
    refreshWrite_.Discard();
    Failure = kRefreshStoppedText + refreshTarget_;
  } else if (refreshFailed_ || WriteFailed) {
    refreshWrite_.Discard();
    Failure = NotWrittenText(refreshTarget_, WriteFailed               ? SinkFailureReason(WriteError)
                                             : refreshFailure_.empty() ? std::string("the refresh did not finish")
                                                                       : refreshFailure_);
  } else {
    // An empty string from the commit means the target now holds the file.
    Failure = refreshWrite_.Commit();
  }
  if (!Failure.empty()) {
    Inform(Failure);
    return;
  }
  // However short the run, the gauge shows its end.
  ProgressBar1->SetPosition(100);
}

void TFrmWavFile::Button1Click() {
  // Shows the help window only if the main window has one.
  if (TfHelp* Help = main_.ProgramWindows().fHelp) Help->Show();
}

void TFrmWavFile::FormKeyPress(char& Key) {
  // W closes the player window, and closing it stops a refresh. The main window's W opens the
  // player again.
  if (Key == 'W' || Key == 'w') Close();
}
