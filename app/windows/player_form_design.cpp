// The player window as designed, and the information it shows about its file.
#include "app/windows/player_form.h"

#include <algorithm>
#include <filesystem>

#include "app/logic/audio_chain.h"
#include "app/windows/channel_level.h"
#include "app/logic/stored_settings.h"
#include "displays/level.h"
#include "engine/file_utils.h"
#include "engine/text_format.h"
#include "media/audio_file.h"
#include "media/mpeg_file.h"
#include "media/pcm_time.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"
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

// Builds every control at fixed pixel places. Labels are 18 high, LED panels sit on the row at top
// 34 and are 24 high, and each transport button sits 44 pixels right of the one before: pause,
// index 2, lands at left 10 + 88 = 98.
void TFrmWavFile::CreateControls() {
  // Auto size is off so each label keeps its given width when a longer caption, such as a file
  // name, replaces the text.
  auto label = [this](const char* Name, const char* Text, int Left, int Top, int Width) {
    auto* L = Place<TLabel>(this, this, Name, Left, Top, Width, 18);
    L->SetAutoSize(false);
    L->SetCaption(Text);
    return L;
  };
  // Digits sets how many figures the panel shows and Unit the text after them.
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
  lab_time = label("lab_time", kNoTimeText, 60, 66, 90);
  label("LabelRemain", "Remain :", 160, 66, 64);
  lab_remain = label("lab_remain", kNoTimeText, 226, 66, 90);
  lblLayer = label("lblLayer", "Layer", 340, 66, 40);
  lblLayer2 = label("lblLayer2", "III", 382, 66, 30);
  // The layer, frame count and "Frames" labels stay hidden until ShowFileFacts shows an MPEG file.
  lblLayer2->SetVisible(false);
  labTperF = label("labTperF", "0", 420, 66, 70);
  labTperF->SetAlignment(TAlignment::taRightJustify);
  labTperF->SetVisible(false);
  labFrames = label("labFrames", "Frames", 494, 66, 60);
  labFrames->SetVisible(false);

  // With both bounds at 0 and the slider disabled, it offers no position at the start.
  TrackBar = Place<TMMSlider>(this, this, "TrackBar", 10, 90, 570, 24);
  TrackBar->SetMinValue(0);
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
  for (TMMBitmapButton* B : {btn_play, btn_pause, btn_stop, btn_scip_b, btn_scip_f, btn_Rec}) B->SetEnabled(false);

  label("LabelVolume", "Volume", 420, 118, 100);
  Volume = Place<TMMBitmapSlider>(this, this, "Volume", 420, 136, 110, 20);
  Volume->SetMinValue(0);
  Volume->SetMaxValue(26500);
  Volume->SetPosition(16300);
  label("LabelPanning", "Pan", 540, 118, 40);
  // PlaceRanged's last three numbers are the minimum, maximum and start value, here a centred pan.
  Panning = PlaceRanged<TMMWheel>(this, this, "Panning", 540, 134, 36, 36, -32000, 32000, 0);

  // Loop and fade.
  Label24 = label("Label24", " Start Loop sec: ", 10, 180, 110);
  // The loop start may be 0, but the loop end has a minimum of 1; ShowLength clamps into that
  // range, so a 400 ms file shows 1.
  edts1 = PlaceRanged<TMMNumberEdit>(this, this, "edts1", 122, 176, 90, 24, 0, 9999999, 0);
  Label25 = label("Label25", kLoopEndText, 222, 180, 110);
  edte1 = PlaceRanged<TMMNumberEdit>(this, this, "edte1", 334, 176, 90, 24, 1, 99999999, 1);
  labFade = label("labFade", "Fade Out", 10, 212, 70);
  labFade->SetHint("Fade Out Mp3 or Wav");
  labFade->Font().SetBold(true);
  label("LabelFadeTime", "Fade out Time", 90, 212, 96);
  // The fade time lies between 500 and 15000 and starts at 7000.
  numFade = PlaceRanged<TMMNumberEdit>(this, this, "numFade", 190, 208, 80, 24, 500, 15000, 7000);

  // Refresh.
  btn_write = PlaceCaptioned<TButton>(this, this, "btn_write", "Save to mp3 file with EQ settings", 10, 244, 280, 28);
  btn_write->SetHint("File will be saved with Eq and Vivifer settings");
  btn_wave = PlaceCaptioned<TButton>(this, this, "btn_wave", "Save to wav file with EQ settings", 300, 244, 280, 28);
  btn_wave->SetHint("File will be saved with Eq and Vivifer settings");
  ProgressBar1 = Place<TProgressBar>(this, this, "ProgressBar1", 10, 280, 460, 20);
  lab_sec = label("lab_sec", "0.0", 480, 281, 56);
  lab_sec->SetAlignment(TAlignment::taRightJustify);
  label("LabelSec", "sec.", 540, 281, 40);
  lab_recFile = label("lab_recFile", kNoRecordFileText, 10, 308, 570);

  Button1 = PlaceCaptioned<TButton>(this, this, "Button1", "HELP  >>  Direct HELP for the Wave Player or Refresher  <<  HELP", 10, 336, 570, 28);

  // One level bar per channel, left then right, both the window's full height at its right edge.
  MMLevel5 = PlaceChannelLevel(this, this, "MMLevel5", 594, 10, 16, 354, TMMChannel::chLeft);
  MMLevel6 = PlaceChannelLevel(this, this, "MMLevel6", 614, 10, 16, 354, TMMChannel::chRight);

  wavetimer = MakeTimer(this, "wavetimer", 500);
  Timer1 = MakeTimer(this, "Timer1", 1000);
}

void TFrmWavFile::ShowFileInfo() {
  ShowFileFacts();
  // An empty source leaves the loop end and its label as they were.
  if (!chain_.WavFilePlay->IsEmpty()) ShowLength(chain_.WavFilePlay->GetLength());
}

void TFrmWavFile::ShowFileFacts() {
  // The MPEG-only read-outs and the rate panels are reset first, so a WAV file shown after an MP3
  // keeps none of its layer, frames or bit rate.
  lblLayer2->SetVisible(false);
  labTperF->SetVisible(false);
  labFrames->SetVisible(false);
  lab_Srate->SetValue(0);
  mpkbit->SetValue(0);
  TMMAudioFile* Source = chain_.WavFilePlay;
  // An empty source stops here: the name, size, bits and mode keep what they showed before.
  if (Source->IsEmpty()) return;

  // The file's own rate, bits and channels, as it decodes: an 8-bit file shows 8 bits,
  // though it plays widened.
  if (const WAVEFORMATEX* Format = Source->GetDecodedFormat()) {
    lab_Srate->SetValue(static_cast<int>(Format->nSamplesPerSec));
    lab_bit->SetValue(Format->wBitsPerSample);
    MMLEDMode2->SetMode(Format->nChannels >= 2 ? TMMLEDModeKind::lmStereo : TMMLEDModeKind::lmMono);
  }
  const std::string Name = Source->GetFileName();
  // Only the last part of the path is shown, without its folders.
  Label34->SetCaption(std::filesystem::path(Name).filename().string());
  // The size in whole kilobytes, rounded down: 5,000,000 bytes shows 4882; a negative size from a
  // failed read shows 0.
  MMLEDPanel9->SetValue(static_cast<int>(std::max<std::int64_t>(GetFileSizeByName(Name), 0) / 1024));

  // Only MPEG files go on; for them the rate and mode just set are replaced by what the MPEG
  // reader reports.
  if (Source->GetFileType() != TMMAudioFileType::ftMpeg) return;
  // Made on first use: an MPEG file opened means the decoder library is there, and a
  // program without it starts without the library's missing-file box.
  if (!mp3File) mp3File = Make<TMMMPEGFile>(this, "mp3File");
  // The one reader is reused for each later MPEG file by handing it the new name.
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
  // Layer 1 shows "I", 2 shows "II", and every other value, 3 among them, shows "III".
  lblLayer2->SetCaption(Layer == 1 ? "I" : Layer == 2 ? "II" : "III");
  lblLayer2->SetVisible(true);
}

void TFrmWavFile::ShowRecordingInfo() {
  lblLayer2->SetVisible(false);
  labTperF->SetVisible(false);
  labFrames->SetVisible(false);
  mpkbit->SetValue(0);
  // The recording grows in a file of its own until it ends: no size to show yet.
  MMLEDPanel9->SetValue(0);
  Label34->SetCaption(std::filesystem::path(recordFile_).filename().string());
  TMMWaveRecorder* Recorder = chain_.WaveRecorder;
  lab_Srate->SetValue(Recorder->GetSampleRate());
  // The bit panel shows 16 for every recording; only the rate and mode come from the recorder.
  lab_bit->SetValue(16);
  // Every recorder mode but mono shows as stereo.
  MMLEDMode2->SetMode(Recorder->GetMode() == TMMMode::mMono ? TMMLEDModeKind::lmMono : TMMLEDModeKind::lmStereo);
  ShowTime(lab_time, 0);
  ShowTime(lab_remain, 0);
  // With a length of 0 the label shows the zero time and the loop end edit is clamped to its
  // minimum of 1.
  ShowLength(0);
}

// Called while recording; it reads the recorder's position in ms and moves the time read-out and
// the loop end with it, so the loop end grows as the recording does.
void TFrmWavFile::ShowRecordingProgress() {
  TMMWaveRecorder* Recorder = chain_.WaveRecorder;
  const std::int64_t Position = Recorder->GetPosition();
  ShowTime(lab_time, Position);
  ShowLength(Position);
  // The bytes recorded so far, as the file will hold them.
  MMLEDPanel9->SetValue(static_cast<int>(MsToBytes64(Recorder->GetWave()->GetWaveFormat(), Position) / 1024));
}

// The label shows the exact length with milliseconds, while the edit takes whole seconds cut down
// and clamped: 125,750 ms gives 125, and anything past the edit's maximum gives that maximum.
void TFrmWavFile::ShowLength(std::int64_t Ms) {
  Label25->SetCaption(MillisecondsToTextWithMs(Ms));
  // The edit's label then says which end it holds, from 2 s on (edte1Change).
  edte1->SetValue(static_cast<int>(std::clamp<std::int64_t>(Ms / 1000, edte1->GetMinValue(), edte1->GetMaxValue())));
}
