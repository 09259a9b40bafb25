// The player, refresher and recorder window driven as a user drives it, on generated WAV and
// MP3 files, the virtual devices and the fake clock.
#include "app/windows/player_form.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/windows/batch_form.h"
#include "app/logic/chain_links.h"
#include "app/windows/main_form.h"
#include "app/logic/refresh_target.h"
#include "app/logic/stored_settings.h"
#include "app/support/click_track.h"
#include "app/support/program_fixture.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/latency_compensation.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/text_format.h"
#include "engine/trigger.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/file_kinds.h"
#include "media/id3v1_tag.h"
#include "media/mp3_encoder_lame.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/file_changes.h"
#include "support/kept_times.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

constexpr const char* kStoppedText =
    "The refresh was stopped before the end of the file, so nothing was written to:\n";
constexpr const char* kEqualizedText =
    "Warning!!! We found a _EQ in the file, so this is a recorded file with Equalizer Settings !!!\n\n"
    "We turned OFF the EQ, otherwise you will have double effect. And that sounds not nice.";

// Frames of 44.1 kHz stereo: two tones in each channel under a little noise, so that the
// equalizer and the plug-in have work in every band.
Samples Music(std::size_t Frames) {
  Samples pcm(Frames * 2);
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < Frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 16) - 32768.0) / 32.0;
    pcm[2 * i] = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 3100 * t) + n);
    pcm[2 * i + 1] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330 * t) + 2000 * std::sin(2 * M_PI * 9000 * t) - n);
  }
  return pcm;
}

void WriteStereoWav(const std::string& Name, const Samples& Pcm) {
  wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(Pcm));
}

// An MP3 of Pcm (stereo at Rate) at Kbps, with its Info frame.
void WriteMp3(const std::string& Name, std::uint32_t Rate, std::uint32_t Kbps, const Samples& Pcm) {
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  BE_CONFIG Config = mp3test::ExtendedConfig(Rate, BE_MP3_MODE_STEREO, Kbps);
  Config.format.extended.bWriteVBRHeader = -1;
  HBE_STREAM Stream = 0;
  riffbytes::WriteFile(Name, mp3test::EncodeAll(Enc, Config, Pcm, Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.WriteInfoTag(Stream, Name.c_str()));
}

std::vector<std::string> Walk(TMMDSPComponent* Head, std::size_t Count) {
  std::vector<std::string> names;
  for (TMMDSPComponent* n = Head; n && names.size() < Count; n = n->GetOutput()) names.push_back(n->GetName());
  return names;
}

// How Played (what the output played) follows Decoded (the file as the source decodes it)
// through the flat equalizer: past the source's start ramp, the output is the file later by
// the filter's delay and 0.02 dB lower (the flat filter's design, with its ripple of a few
// thousandths of a dB). The worst difference, in sample steps, and the samples compared.
struct TFlatMatch {
  double Worst = 0;
  std::size_t Compared = 0;
};
TFlatMatch MatchThroughFlatEqualizer(const Samples& Played, const Samples& Decoded) {
  const std::size_t at = AlignedOffset(Played, Decoded, 4096, 20000);
  TFlatMatch match;
  for (std::size_t i = 4096; at + i < Played.size() && i + 4096 < Decoded.size(); ++i, ++match.Compared)
    match.Worst = std::max(match.Worst, std::abs(Played[at + i] - Decoded[i] * std::pow(10.0, -0.02 / 20)) -
                                            std::abs(Decoded[i]) * 0.0003);
  return match;
}

// Everything the player shows of the file it holds and of its last run, by name; a hidden
// label shows nothing.
std::map<std::string, std::string> ReadOuts(const TFrmWavFile& P) {
  const auto text = [](const TLabel* L) { return L->GetVisible() ? L->GetCaption() : std::string("(hidden)"); };
  const auto number = [](int V) { return std::to_string(V); };
  const auto on = [](const TControl* C) { return std::string(C->GetEnabled() ? "enabled" : "disabled"); };
  return {{"name", text(P.Label34)},
          {"kb", number(P.MMLEDPanel9->GetValue())},
          {"Hz", number(P.lab_Srate->GetValue())},
          {"bits", number(P.lab_bit->GetValue())},
          {"KBit/s", number(P.mpkbit->GetValue())},
          {"stereo", P.MMLEDMode2->GetMode() == TMMLEDModeKind::lmStereo ? "stereo" : "mono"},
          {"layer", text(P.lblLayer2)},
          {"frames", text(P.labTperF)},
          {"frames label", text(P.labFrames)},
          {"time", text(P.lab_time)},
          {"remain", text(P.lab_remain)},
          {"end", text(P.Label25)},
          {"loop end", number(P.edte1->GetValue())},
          {"position", number(P.TrackBar->GetPosition()) + " of " + number(P.TrackBar->GetMaxValue())},
          {"slider", on(P.TrackBar)},
          {"play", on(P.btn_play)},
          {"pause", on(P.btn_pause)},
          {"stop", on(P.btn_stop)},
          {"forward", on(P.btn_scip_f)},
          {"backward", on(P.btn_scip_b)},
          {"gauge", number(P.ProgressBar1->GetPosition())},
          {"status", text(P.lab_recFile)}};
}

// The program with the MPEG and encoder libraries in its folder, playing on the silent output
// from the device's own thread with a clock the test moves.
class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.LinkLibrary(DOREZE32_PATH);
    folders_.LinkLibrary(LAME_ENC_PATH);
    WriteMainInteger(storekey::CBModeOut, static_cast<std::int32_t>(TMMCBMode::cmThread));
    WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
    run_ = StartOnSilentOutput();
    player_ = run_->Windows().FrmWavFile;
    player_->Show();
  }
  void TearDown() override { run_.reset(); }

  TForm1* Main() const { return run_->Main(); }
  formstest::FormDriver Drive() const { return formstest::FormDriver(player_); }
  formstest::FakeMessageBoxes& Boxes() { return run_->Env().MessageBoxes; }

  // The user picks Name with the player's eject button.
  void Load(const std::string& Name) {
    run_->Env().Dialogs.ExpectFile(std::vector<std::string>{Name});
    Drive().Click("btn_eject");
  }
  // The two loads of Name a user has: the player's own, and the main window's "Load
  // Mp3,wav" of the file loaded last.
  std::vector<std::pair<const char*, std::function<void()>>> LoadRoads(const std::string& Name) {
    return {{"the player's load", [this, Name] { Load(Name); }},
            {"the main window's load", [this, Name] {
               WriteMainString(storekey::WaveFile, Name);
               run_->Driver().Click("btn_eject");
             }}};
  }

  // Serves the main thread until the refresh has ended (the trigger's stop arrives there).
  void AwaitRefreshEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player_->RefreshRunning() && std::chrono::steady_clock::now() < deadline) {
      run_->Env().Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(player_->RefreshRunning()) << "the refresh did not end";
  }

  // The device clock moves Frames frames in steps while the main thread is served; what the
  // output played is kept.
  void Play(std::size_t Frames) { PlayWhile(Frames, [] { return true; }); }
  // The same until the output stops at the file's end (at most a minute of it).
  void PlayToTheEnd() {
    PlayWhile(44100 * 60, [this] { return Main()->MMWaveOut1->IsStarted(); });
  }
  void PlayWhile(std::size_t Frames, const std::function<bool()>& Playing) {
    AdvanceWhilePlaying(*run_, Frames, 2048, Playing, [this] {
      const auto more = VirtualWaveTakePlayed(kVirtualSilentOutput);
      for (std::size_t i = 0; i + 1 < more.size(); i += 2)
        played_.push_back(static_cast<std::int16_t>(more[i] | (more[i + 1] << 8)));
      return played_.size();
    });
  }

  // After a refresh: the file source feeds the input analysis again, the trigger is out of
  // the chain and closed, no sink is linked or named.
  void ExpectRefreshUndone() {
    TForm1* m = Main();
    EXPECT_EQ(m->MMPeakDetect2, m->WavFilePlay->GetOutput());
    EXPECT_EQ(nullptr, m->Trigger->GetInput());
    EXPECT_EQ(nullptr, m->Trigger->GetOutput());
    EXPECT_FALSE(m->Trigger->IsOpen());
    EXPECT_EQ(nullptr, m->MMConnector3->GetOutput());
    EXPECT_EQ("", m->rec_file->GetFileName());
    EXPECT_EQ("", m->mp3Encoder->GetFileName());
    EXPECT_FALSE(m->Timer_Gauge->GetEnabled());
    EXPECT_FALSE(m->TimerDetect->GetEnabled());
    EXPECT_FALSE(player_->wavetimer->GetEnabled());
    EXPECT_FALSE(player_->Timer1->GetEnabled());
    EXPECT_TRUE(player_->TrackBar->GetEnabled());
    EXPECT_TRUE(player_->btn_scip_f->GetEnabled());
    EXPECT_TRUE(player_->btn_scip_b->GetEnabled());
  }

  TProgramFolders folders_;
  testsupport::TempDir dir_;
  std::unique_ptr<TProgramRun> run_;
  TFrmWavFile* player_ = nullptr;
  Samples played_;
};

TEST_F(Player, TheTimesShowEachNewlyLoadedFile) {
  for (const auto& [seconds, remain] : {std::pair{4, "0:04.000"}, std::pair{2, "0:02.000"}}) {
    const std::string name = dir_.File("take" + std::to_string(seconds) + ".wav");
    WriteStereoWav(name, Music(44100 * static_cast<std::size_t>(seconds)));
    Load(name);
    EXPECT_EQ("0:00.000", player_->lab_time->GetCaption());
    EXPECT_EQ(remain, player_->lab_remain->GetCaption()) << seconds << " s";
  }
}

TEST_F(Player, FileInformationShowsTheFormatTheFileHas) {
  struct TCase {
    const char* Name;
    std::uint32_t Rate;
    int Bits, Kbps;
    bool Stereo;
    const char* Layer;  // nullptr: no layer shown
  };
  const TCase cases[] = {{"low.wav", 22050, 8, 0, false, nullptr},
                         {"studio.wav", 48000, 16, 0, true, nullptr},
                         {"song.mp3", 44100, 16, 128, true, "III"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir_.File(c.Name);
    const std::size_t frames = c.Rate * 3 / 2;  // 1.5 s
    if (c.Kbps) {
      WriteMp3(name, c.Rate, static_cast<std::uint32_t>(c.Kbps), mp3test::Sine(c.Rate, 2, 1.5));
    } else {
      const int channels = c.Stereo ? 2 : 1;
      wavefixture::WriteWav(name, riffbytes::Pcm(static_cast<std::uint16_t>(c.Bits), static_cast<std::uint16_t>(channels), c.Rate),
                            riffbytes::Bytes(frames * static_cast<std::size_t>(channels * c.Bits / 8), 0x80));
    }
    Main()->WavFilePlay->SetFileName(name);
    player_->ShowFileInfo();

    EXPECT_EQ(c.Name, player_->Label34->GetCaption());
    EXPECT_EQ(static_cast<int>(fs::file_size(name) / 1024), player_->MMLEDPanel9->GetValue());
    EXPECT_EQ(static_cast<int>(c.Rate), player_->lab_Srate->GetValue());
    EXPECT_EQ(c.Bits, player_->lab_bit->GetValue());
    EXPECT_EQ(c.Stereo ? TMMLEDModeKind::lmStereo : TMMLEDModeKind::lmMono, player_->MMLEDMode2->GetMode());
    EXPECT_EQ(c.Kbps, player_->mpkbit->GetValue());
    EXPECT_EQ(c.Layer != nullptr, player_->lblLayer2->GetVisible());
    EXPECT_EQ(c.Layer != nullptr, player_->labTperF->GetVisible());
    if (c.Layer) {
      EXPECT_EQ(c.Layer, player_->lblLayer2->GetCaption());
      // 1.5 s of 1152-sample frames, within the encoder's padding.
      EXPECT_NEAR(1.5 * c.Rate / 1152, std::stoi(player_->labTperF->GetCaption()), 3);
    }
    // The loop ends at the file's end: whole seconds in the edit.
    EXPECT_EQ(1, player_->edte1->GetValue());
  }
  // Without a file the format is blank.
  Main()->WavFilePlay->SetFileName("");
  player_->ShowFileInfo();
  EXPECT_EQ(0, player_->lab_Srate->GetValue());
  EXPECT_EQ(0, player_->mpkbit->GetValue());
  EXPECT_FALSE(player_->lblLayer2->GetVisible());
}

TEST_F(Player, RefreshToWavWritesTheFileAsTheEqualizerAndThePlugInRenderItOffline) {
  TForm1* m = Main();
  // The plug-in in the road, and a curve on the sliders.
  run_->Driver().SetChecked("chb_comp", true);
  ASSERT_TRUE(m->DSPPlugin->GetEnabled());
  run_->Driver().Drag("s5", 9);
  run_->Driver().Drag("s25", -7);
  const std::string source = dir_.File("x.wav");
  WriteStereoWav(source, Music(44100 * 3 / 2));
  Load(source);
  EXPECT_EQ(source, ReadMainString(storekey::WaveFile, ""));

  Drive().Click("btn_wave");
  const std::string target = dir_.File("x_EQ.Wav");
  EXPECT_EQ(target, player_->lab_recFile->GetCaption());
  EXPECT_EQ(250u, m->TimScan->GetInterval());
  EXPECT_TRUE(player_->RefreshRunning());
  EXPECT_FALSE(player_->TrackBar->GetEnabled());
  EXPECT_FALSE(player_->btn_scip_f->GetEnabled());
  EXPECT_FALSE(player_->btn_scip_b->GetEnabled());
  AwaitRefreshEnd();
  ExpectRefreshUndone();
  EXPECT_EQ(250u, m->TimScan->GetInterval()) << "automatic correction stays at four steps a second";
  EXPECT_TRUE(Boxes().Shown().empty());

  // The same file through an equalizer like the window's and the plug-in's module, rendered
  // by a trigger of its own, their delays flushed at the end and dropped at the start.
  const std::string reference = dir_.File("reference.wav");
  {
    // Before the owner: freeing a trigger that still runs stops it, which fires OnStop.
    bool stopped = false;
    TComponentPtr<TComponent> owner(new TComponent(nullptr));
    auto* file = new TMMAudioFile(owner.get());
    file->SetFileName(source);
    auto* trigger = new TMMTrigger(owner.get());
    trigger->SetBufferSize(8192);
    auto* eq = new TMMEqualizer(owner.get());
    eq->Assign(m->EQStereo);
    auto* plugin = new TMMDSPPlugin(owner.get());
    auto* sink = new TMMWaveFile(owner.get());
    sink->GetWave()->SetFileMustExist(false);
    sink->SetFileName(reference);
    auto* flush = new TMMLatencyFlush(owner.get());
    auto* trim = new TMMLatencyTrim(owner.get());
    trigger->OnStop = [&](TObject*) { stopped = true; };
    LinkInOrder({file, flush, trigger, eq, plugin, trim, sink});
    plugin->ShareModuleOf(m->DSPPlugin);
    ASSERT_EQ(768, eq->GetLatency());
    ASSERT_EQ(513, plugin->GetLatency()) << "the limiter's look-ahead and the exciter's sample";
    flush->SetFrames(eq->GetLatency() + plugin->GetLatency());
    trim->SetFrames(eq->GetLatency() + plugin->GetLatency());
    trigger->StartTrigger();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
      run_->Env().Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stopped);
    trigger->CloseTrigger();
  }
  const auto written = wavefixture::DataOf(target);
  const auto expected = wavefixture::DataOf(reference);
  ASSERT_GE(written.size(), 44100u * 4 * 3 / 2) << "the whole file";
  ASSERT_EQ(expected.size(), written.size());
  EXPECT_TRUE(written == expected) << "sample for sample";
  EXPECT_EQ(wavefixture::SizeFieldsOf(target).Data, written.size()) << "the header tells the whole length";
  // The equalizer did shape it.
  EXPECT_FALSE(written == wavefixture::DataOf(source));
}

TEST_F(Player, RefreshToMp3CompletesTheStreamTwiceAndAStoppedRefreshLeavesNoFile) {
  const std::string song = dir_.File("song.mp3");
  WriteMp3(song, 44100, 128, Music(44100 * 3 / 2));
  const std::string other = dir_.File("other");  // a name without an extension
  WriteStereoWav(other, Music(44100));

  for (const auto& [source, target, frames] :
       {std::tuple{song, dir_.File("song_EQ.Mp3"), apptest::DecodedPcm(song).size() / 2},
        std::tuple{other, dir_.File("other_EQ.Mp3"), std::size_t{44100}}}) {
    SCOPED_TRACE(source);
    Load(source);
    Drive().Click("btn_write");
    AwaitRefreshEnd();
    ExpectRefreshUndone();
    ASSERT_TRUE(fs::exists(target));
    // Decoded back through the MPEG library: the whole length, the encoder's delay and
    // padding cut as its Info frame states them.
    const Samples decoded = apptest::DecodedPcm(target);
    EXPECT_EQ(frames, decoded.size() / 2);
    // The stream opens with its Info frame, which counts the audio frames after it.
    riffbytes::Bytes stream = wavefixture::DataOf(target);
    if (stream.empty()) stream = riffbytes::ReadFile(target);
    const auto parsed = mp3test::ParseFrames(stream);
    ASSERT_GT(parsed.size(), 2u);
    const mp3test::TagInfo tag = mp3test::ReadTag(stream, parsed[0]);
    EXPECT_EQ("Info", tag.Name);
    EXPECT_EQ(static_cast<std::int64_t>(parsed.size() - 1), tag.Frames);
    EXPECT_EQ(1, parsed[1].Version) << "44.1 kHz is MPEG-1";
  }
  EXPECT_TRUE(Boxes().Shown().empty());

  // Stopped at once: the trigger stops, the unfinished file goes and the user is told.
  Load(song);
  fs::remove(dir_.File("song_EQ.Mp3"));
  Drive().Click("btn_write");
  ASSERT_TRUE(player_->RefreshRunning());
  Boxes().Expect(kStoppedText + dir_.File("song_EQ.Mp3"));
  Drive().Click("btn_stop");
  EXPECT_FALSE(player_->RefreshRunning());
  ExpectRefreshUndone();
  EXPECT_FALSE(fs::exists(dir_.File("song_EQ.Mp3")));
  // The stop posted by the run changes nothing later.
  run_->Env().Pump();
  EXPECT_FALSE(fs::exists(dir_.File("song_EQ.Mp3")));
}

TEST_F(Player, ARefreshWhoseTargetIsTheSourceWritesNothing) {
  const std::string source = dir_.File("x.wav");
  WriteStereoWav(source, Music(4410));
  const auto before = riffbytes::ReadFile(source);
  fs::create_symlink(source, dir_.File("x_EQ.Wav"));
  Load(source);
  Boxes().Expect("The file to write is the file to refresh itself, so nothing was written:\n" + dir_.File("x_EQ.Wav"));
  Drive().Click("btn_wave");
  EXPECT_FALSE(player_->RefreshRunning());
  EXPECT_EQ(before, riffbytes::ReadFile(source));
  EXPECT_EQ("", Main()->rec_file->GetFileName());
}

TEST_F(Player, WithoutAFilePlayAndRefreshAskForOne) {
  Boxes().Expect("Please, select a Wave or a MP3 File!!!");
  Drive().Click("btn_write");
  Boxes().Expect("Please, select a Wave or MP3 file!");
  Drive().Click("bntloop1");
  EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
}

TEST_F(Player, PlaybackOfAWavAndAnMp3IsTheDecodedFileThroughAFlatEqualizer) {
  TForm1* m = Main();
  ASSERT_FALSE(m->DSPPlugin->GetEnabled());
  const std::string wav = dir_.File("a.wav");
  WriteStereoWav(wav, Music(22050));
  const std::string mp3 = dir_.File("b.mp3");
  WriteMp3(mp3, 44100, 192, Music(22050));
  for (const std::string& name : {wav, mp3}) {
    SCOPED_TRACE(name);
    Load(name);
    EXPECT_TRUE(player_->btn_play->GetEnabled());
    played_.clear();
    Drive().Click("btn_play");
    EXPECT_EQ((std::vector<std::string>{"WavFilePlay", "MMPeakDetect2", "MMConnector2", "PlayFlush", "DSPPlugin",
                                        "EQStereo", "MMWaveOut1", "MMConnector1", "PeakDetect", "MMConnector3"}),
              Walk(m->WavFilePlay, 10));
    EXPECT_TRUE(player_->wavetimer->GetEnabled());
    EXPECT_TRUE(m->TimScan->GetEnabled());
    Play(22050 + 6144);
    const TFlatMatch heard = MatchThroughFlatEqualizer(played_, apptest::DecodedPcm(name));
    EXPECT_LT(heard.Worst, 1.5);
    EXPECT_GT(heard.Compared, 30000u);
    // Stop mutes; the device plays on.
    Drive().Click("btn_stop");
    EXPECT_EQ(0, m->WavFilePlay->GetVolume());
    EXPECT_EQ(0, player_->TrackBar->GetPosition());
  }
}

// The output plays out the delay of the plug-in and the equalizer after the file's end: every
// click of the file is heard at its place, the last, 5 frames before the end, included.
TEST_F(Player, APlayedFileIsHeardToItsLastFrame) {
  run_->Driver().SetChecked("chb_comp", true);
  const std::size_t frames = 22050 + 37;
  const std::string name = dir_.File("clicks.wav");
  WriteStereoWav(name, apptest::ClickTrack(frames));
  Load(name);
  played_.clear();
  Drive().Click("btn_play");
  Play(frames + 2 * 8192);
  const std::size_t first = apptest::ClickFrames(frames).front();
  const std::size_t offset = apptest::LoudestFrame(played_, first + 4000) - first;
  EXPECT_EQ(std::vector<std::size_t>{}, apptest::MissedClicks(played_, frames, offset));
}

// Every Play plays the file from the position the window shows, an MP3 as a WAV, whether the
// play before ran to the file's end, was stopped mid-file, or was stopped and ran on muted to
// the end: the slider shows the start, and the file is heard from its start again.
TEST_F(Player, EveryPlayPlaysFromThePositionShownHoweverTheLastPlayEnded) {
  // The clock moves the position timer; the equalizer stays flat without the correction.
  run_->Driver().SetChecked("cbAutoEQ", false);
  const std::string wav = dir_.File("a.wav");
  WriteStereoWav(wav, Music(22050));
  const std::string mp3 = dir_.File("b.mp3");
  WriteMp3(mp3, 44100, 192, Music(22050));
  const auto stop = [this] {
    Play(8192);
    Drive().Click("btn_stop");
  };
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"played to its end", [this] { PlayToTheEnd(); }},
      {"stopped mid-file", stop},
      {"stopped, then on to its end muted", [&] {
         stop();
         PlayToTheEnd();
       }}};
  for (const std::string& name : {wav, mp3}) {
    const Samples decoded = apptest::DecodedPcm(name);
    for (const auto& [how, end] : ends) {
      SCOPED_TRACE(name + ", " + how);
      Load(name);
      Drive().Click("btn_play");
      Play(4096);
      // The position timer: the slider follows the play.
      run_->Env().Advance(500);
      ASSERT_GT(player_->TrackBar->GetPosition(), 0);
      end();
      run_->Env().Advance(500);
      EXPECT_EQ(0, player_->TrackBar->GetPosition());
      EXPECT_EQ("0:00.000", player_->lab_time->GetCaption());

      VirtualWaveTakePlayed(kVirtualSilentOutput);
      played_.clear();
      Drive().Click("btn_play");
      PlayToTheEnd();
      const TFlatMatch heard = MatchThroughFlatEqualizer(played_, decoded);
      EXPECT_LT(heard.Worst, 1.5);
      EXPECT_GT(heard.Compared, 30000u) << "the whole file is heard again";
    }
  }
}

// A paused play that another road ends has nothing left to resume: Play is there again and
// plays the file anew.
TEST_F(Player, APausedPlayThatAnotherRoadEndsLeavesPlayToPlayAnew) {
  const std::string wav = dir_.File("a.wav");
  WriteStereoWav(wav, Music(22050));
  const std::vector<std::pair<const char*, const char*>> roads = {{"input view", "OnlyInput1"},
                                                                   {"real time", "FullDuplex1"}};
  for (const auto& [road, menu] : roads) {
    SCOPED_TRACE(road);
    Load(wav);
    Drive().Click("btn_play");
    Play(4096);
    Drive().Click("btn_pause");
    ASSERT_FALSE(player_->btn_play->GetEnabled());
    run_->Driver().ClickMenu(menu);
    run_->Env().Pump();
    EXPECT_TRUE(player_->btn_play->GetEnabled());
    Drive().Click("btn_play");
    EXPECT_TRUE(player_->btn_play->GetDown());
    EXPECT_TRUE(Main()->MMWaveOut1->IsStarted());
    PlayToTheEnd();
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
  }
  EXPECT_TRUE(Boxes().Shown().empty());
}

// A refused file leaves the player without one, whichever window loaded it: every read-out
// as at the window's first showing, nothing of the MP3 before or of its refresh.
TEST_F(Player, AfterARefusedLoadThePlayerShowsWhatItShowedAtItsFirstShowing) {
  const auto fresh = ReadOuts(*player_);
  const std::string song = dir_.File("song.mp3");
  WriteMp3(song, 44100, 128, Music(44100 * 2));
  const std::string deep = dir_.File("deep.wav");
  wavefixture::WriteWav(deep, riffbytes::Pcm(24, 2, 44100), riffbytes::Bytes(44100 * 6, 0));
  for (const auto& [road, load] : LoadRoads(deep)) {
    SCOPED_TRACE(road);
    Load(song);
    Drive().Click("btn_wave");
    AwaitRefreshEnd();
    fs::remove(dir_.File("song_EQ.Wav"));
    ASSERT_EQ("III", player_->lblLayer2->GetCaption());
    Boxes().Expect("deep.wav: 24-bit: only 8-bit and 16-bit PCM can be played.");
    load();
    Boxes().VerifyDone();
    EXPECT_EQ(fresh, ReadOuts(*player_));
  }
}

// A gauge and a status line belong to the run in hand: once another file is loaded, in the
// player or from the main window, the last refresh's full gauge and its target are gone.
TEST_F(Player, AnotherFileLoadedClearsTheLastRefreshsGaugeAndTarget) {
  const std::string first = dir_.File("first.wav");
  WriteStereoWav(first, Music(4410));
  const std::string next = dir_.File("next.wav");
  WriteStereoWav(next, Music(4410));
  for (const auto& [road, load] : LoadRoads(next)) {
    SCOPED_TRACE(road);
    Load(first);
    Drive().Click("btn_wave");
    AwaitRefreshEnd();
    ASSERT_EQ(100, player_->ProgressBar1->GetPosition());
    ASSERT_EQ(dir_.File("first_EQ.Wav"), player_->lab_recFile->GetCaption());
    fs::remove(dir_.File("first_EQ.Wav"));
    load();
    EXPECT_EQ("next.wav", player_->Label34->GetCaption());
    EXPECT_EQ(0, player_->ProgressBar1->GetPosition());
    EXPECT_EQ("No record File selected", player_->lab_recFile->GetCaption());
  }
}

TEST_F(Player, LoopPlayGoesBackToTheLoopStartOnceThePositionPassesItsEnd) {
  TForm1* m = Main();
  const std::string name = dir_.File("loop.wav");
  WriteStereoWav(name, Music(44100 * 4));
  Load(name);
  EXPECT_EQ(4, player_->edte1->GetValue());
  Drive().Type("edts1", "1");
  Drive().Type("edte1", "2");
  EXPECT_EQ(" Start Loop sec: ", player_->Label24->GetCaption()) << "a start of 1 s shows no time";
  EXPECT_EQ(" End 0:02.000", player_->Label25->GetCaption());
  Drive().Click("bntloop1");
  EXPECT_TRUE(player_->bntloop1->GetDown());
  EXPECT_TRUE(m->MMWaveOut1->GetLooping());
  ASSERT_TRUE(m->MMWaveOut1->IsStarted());
  EXPECT_GE(m->WavFilePlay->GetPosition(), 1000);

  // The position timer looks every 500 ms: until the position is past 2 s nothing moves back.
  // The output refills its queue on its own thread after the frames played, which can carry
  // the position on by the queue's few buffers before the timer looks.
  constexpr std::int64_t kRefillMs = 250;
  std::int64_t position = 0;
  bool movedBack = false;
  for (int step = 0; step < 20 && !movedBack; ++step) {
    Play(4096);
    position = m->WavFilePlay->GetPosition();
    if (position > 2000) break;
    run_->Env().Advance(500);
    movedBack = m->WavFilePlay->GetPosition() < position;
    if (movedBack) {
      EXPECT_GT(position, 2000 - kRefillMs) << "moved back before the loop's end";
    }
  }
  if (!movedBack) {
    ASSERT_GT(position, 2000);
    run_->Env().Advance(500);
  }
  EXPECT_LT(m->WavFilePlay->GetPosition(), 1500) << "back at the loop's start";
  EXPECT_GE(m->WavFilePlay->GetPosition(), 1000);
  EXPECT_TRUE(m->MMWaveOut1->IsStarted());
  EXPECT_FALSE(m->MMWaveOut1->IsPaused());

  Drive().Click("btn_stop");
  EXPECT_FALSE(player_->bntloop1->GetDown());
  EXPECT_FALSE(m->MMWaveOut1->GetLooping());
}

TEST_F(Player, ARecordingOnTheInputBecomesTheLoadedFile) {
  TForm1* m = Main();
  const auto tone = Sine(1000, 9000, 22050);
  VirtualWaveFeedInput(kVirtualCableOutput, tone);
  const std::string name = dir_.File("take.wav");
  // A record file chosen and not recorded into: stop brings the player back.
  const std::string earlier = dir_.File("earlier.wav");
  WriteStereoWav(earlier, Music(4410));
  Load(earlier);
  run_->Env().Dialogs.ExpectFile(std::vector<std::string>{name});
  Drive().Click("btn_Rec_File");
  EXPECT_FALSE(player_->btn_play->GetEnabled());
  Drive().Click("btn_stop");
  EXPECT_TRUE(player_->btn_play->GetEnabled());
  EXPECT_FALSE(player_->btn_Rec->GetEnabled());
  EXPECT_FALSE(fs::exists(name));

  run_->Env().Dialogs.ExpectFile(std::vector<std::string>{name});
  Drive().Click("btn_Rec_File");
  const TFileDialogRequest& asked = run_->Env().Dialogs.FileRequests().back();
  EXPECT_EQ("Save Wave File as", asked.Title);
  EXPECT_TRUE(player_->btn_Rec->GetEnabled());
  EXPECT_FALSE(player_->btn_play->GetEnabled());
  EXPECT_FALSE(player_->btn_eject->GetEnabled());
  EXPECT_FALSE(player_->btn_write->GetEnabled());
  EXPECT_EQ(name, player_->lab_recFile->GetCaption());

  Drive().Click("btn_Rec");
  EXPECT_TRUE(player_->Recording());
  EXPECT_TRUE(player_->btn_Rec->GetDown());
  EXPECT_EQ(44100, player_->lab_Srate->GetValue());
  // The recorder's copy feeds the displays through the equalizer and the plug-in.
  EXPECT_EQ((std::vector<std::string>{"WaveRecorder", "MMPeakDetect2", "MMConnector2", "EQStereo", "DSPPlugin",
                                      "MMConnector1", "PeakDetect", "MMConnector3"}),
            Walk(m->WaveRecorder, 8));
  // 10 buffers of the recorder, and a little more to see the last one done.
  for (int i = 0; i < 21; ++i) {
    VirtualWaveAdvance(1024);
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Past 20 * 1024 frames (464.4 ms) on the recorder's clock: at least that much is in the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m->WaveRecorder->GetPosition() < 465 && std::chrono::steady_clock::now() < deadline) {
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run_->Env().Advance(500);
  EXPECT_NE("00:00.000", player_->lab_time->GetCaption()) << "the recording's time shows";

  Drive().Click("btn_stop");
  EXPECT_FALSE(player_->Recording());
  EXPECT_EQ(name, player_->CurrentFile());
  EXPECT_EQ(name, m->WavFilePlay->GetFileName());
  EXPECT_EQ("take.wav", player_->Label34->GetCaption());
  EXPECT_EQ(44100, player_->lab_Srate->GetValue());
  EXPECT_EQ(16, player_->lab_bit->GetValue());
  EXPECT_EQ(static_cast<int>(m->WavFilePlay->GetLength()), player_->TrackBar->GetMaxValue());
  // The times are the recording's at its start, not the recorder's or the earlier file's.
  EXPECT_EQ("0:00.000", player_->lab_time->GetCaption());
  EXPECT_GE(m->WavFilePlay->GetLength(), 464);
  EXPECT_EQ(MillisecondsToTextWithMs(m->WavFilePlay->GetLength()), player_->lab_remain->GetCaption());
  EXPECT_TRUE(player_->btn_play->GetEnabled());
  EXPECT_TRUE(player_->btn_eject->GetEnabled());
  EXPECT_FALSE(player_->btn_Rec->GetEnabled());
  EXPECT_FALSE(player_->btn_Rec->GetDown());
  EXPECT_FALSE(player_->lab_recFile->GetVisible());
  // Written as it came in.
  const auto data = wavefixture::DataOf(name);
  ASSERT_GE(data.size(), 20u * 1024 * 4);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), tone.begin()));
}

// While the recorder runs, the file fields show the recording, nothing of the MP3 loaded
// before it: its name, size, bit rate, layer, frames, length, loop end or remaining time.
TEST_F(Player, DuringARecordingTheFileFieldsShowTheRecordingNotThePreviousFile) {
  VirtualWaveFeedInput(kVirtualCableOutput, Sine(1000, 9000, 22050));
  const std::string song = dir_.File("song.mp3");
  WriteMp3(song, 44100, 128, Music(44100 * 2));
  Load(song);
  ASSERT_EQ(128, player_->mpkbit->GetValue());
  const std::string take = dir_.File("take.wav");
  run_->Env().Dialogs.ExpectFile(std::vector<std::string>{take});
  Drive().Click("btn_Rec_File");
  Drive().Click("btn_Rec");
  ASSERT_TRUE(player_->Recording());
  for (int i = 0; i < 4; ++i) {
    VirtualWaveAdvance(1024);
    run_->Env().Pump();
  }
  // The input's position follows the clock on its own thread, while the timer looks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Main()->WaveRecorder->GetPosition() <= 0 && std::chrono::steady_clock::now() < deadline) {
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::int64_t before = Main()->WaveRecorder->GetPosition();
  run_->Env().Advance(500);
  const std::int64_t after = Main()->WaveRecorder->GetPosition();
  ASSERT_GT(before, 0);
  EXPECT_EQ("take.wav", player_->Label34->GetCaption());
  // The length and size recorded when the timer looked: 16-bit stereo at 44.1 kHz, under a
  // second of it.
  const std::string end = player_->Label25->GetCaption();
  std::int64_t shown = before;
  while (shown < after && MillisecondsToTextWithMs(shown) != end) ++shown;
  EXPECT_EQ(MillisecondsToTextWithMs(shown), end);
  EXPECT_NEAR(shown * 44100.0 * 4 / 1000 / 1024, player_->MMLEDPanel9->GetValue(), 1.0);
  EXPECT_EQ(1, player_->edte1->GetValue());
  EXPECT_EQ(0, player_->mpkbit->GetValue());
  EXPECT_FALSE(player_->lblLayer2->GetVisible());
  EXPECT_FALSE(player_->labTperF->GetVisible());
  EXPECT_EQ(44100, player_->lab_Srate->GetValue());
  EXPECT_EQ(16, player_->lab_bit->GetValue());
  EXPECT_EQ("0:00.000", player_->lab_remain->GetCaption());
  Drive().Click("btn_stop");
}

TEST_F(Player, AnEqualizedFileTurnsTheEqualizerOffOnceAndAFolderNameDoesNot) {
  TForm1* m = Main();
  fs::create_directory(dir_.File("live_EQ"));
  const std::string plain = dir_.File("live_EQ/song.wav");
  const std::string marked = dir_.File("song_EQ.Wav");
  const std::string second = dir_.File("more_eq.wav");
  for (const std::string& name : {plain, marked, second}) WriteStereoWav(name, Music(4410));
  Load(plain);
  EXPECT_TRUE(m->EQStereo->GetEnabled());
  Boxes().Expect(kEqualizedText);
  Load(marked);
  EXPECT_FALSE(m->EQStereo->GetEnabled());
  EXPECT_EQ("EQ OFF", m->MMLEDLABEL1->GetCaption());
  Boxes().Expect(kEqualizedText);
  Load(second);
  EXPECT_FALSE(m->EQStereo->GetEnabled()) << "an equalizer already off stays off";
}

TEST_F(Player, LoadMp3WavOfTheMainWindowOpensTheLastFileAndWClosesThePlayer) {
  const std::string name = dir_.File("last.wav");
  WriteStereoWav(name, Music(44100 * 2));
  WriteMainString(storekey::WaveFile, name);
  player_->Close();
  run_->Driver().PressKey('W');
  ASSERT_TRUE(player_->Showing());
  EXPECT_EQ(name, player_->CurrentFile());
  EXPECT_EQ("last.wav", player_->Label34->GetCaption());
  EXPECT_EQ(2000, player_->TrackBar->GetMaxValue());
  EXPECT_TRUE(player_->btn_play->GetEnabled());
  EXPECT_EQ(name, Main()->MMWaveOpenDialog1->GetFileName());
  Drive().PressKey('w');
  EXPECT_FALSE(player_->Showing());
  // The menu entry does the same.
  run_->Driver().ClickMenu("WavMp3PlayerRefresher1");
  EXPECT_TRUE(player_->Showing());
}

TEST_F(Player, TheGaugeOfAnEmptyFileStaysAtZero) {
  const std::string name = dir_.File("empty.wav");
  wavefixture::WriteWav(name, riffbytes::Pcm(16, 2, 44100), {});
  Main()->WavFilePlay->SetFileName(name);
  Main()->Timer_GaugeTimer();
  EXPECT_EQ(0, player_->ProgressBar1->GetPosition());
}

TEST_F(Player, TheWindowAsAUserSeesIt) {
  const std::string name = dir_.File("a song of some length.mp3");
  WriteMp3(name, 44100, 192, Music(44100 * 2));
  Load(name);
  run_->Env().Pump();
  const QImage image = player_->Widget()->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(QString::fromStdString(OutputFolder() + "/player.png")));
}

// --- Targets written whole or not at all ---------------------------------------------------

std::string ReplaceQuestion(const std::string& Target) {
  return "The file " + Target + " is already there.\n\nReplace it?";
}

std::string NotWritten(const std::string& Target, const std::string& Reason) {
  return Target + " was not written: " + Reason + ".";
}

// The names in Folder, sorted.
std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool NoRoom(const std::string&, std::int64_t) { return false; }

// Every way a refresh can end short, for both sinks: what was at the target before stays
// byte for byte, no temporary is left beside it, and one message names it.
TEST_F(Player, ARefreshThatEndsShortLeavesTheEarlierTargetAsItWas) {
  const std::string source = dir_.File("x.wav");
  WriteStereoWav(source, Music(44100 * 3));
  const riffbytes::Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const std::string lame = folders_.ProgramFolder() + "/lame_enc.so";
  struct TCell {
    const char* Name;
    bool Mp3;
    // Before the click, after it while the refresh runs, and the message expected.
    std::function<void()> Before, During;
    std::function<std::string(const std::string& Target)> Message;
  };
  const std::string stopped = "The refresh was stopped before the end of the file, so nothing was written to:\n";
  const auto stop = [this] { Drive().Click("btn_stop"); };
  const auto closeWindow = [this] { player_->Close(); };
  const std::vector<TCell> cells = {
      {"library missing", true,
       [&] {
         fs::remove(lame);
         mmlame::LameEncoder().Unload();
       },
       nullptr,
       [](const std::string& T) { return NotWritten(T, "Unable to load Lame Encoder DLL (Lame_Enc.dll)"); }},
      {"full disk mp3", true,
       [] { TMMCustomMP3Encoder::SetFreeSpaceCheck(&NoRoom); },
       nullptr, [](const std::string& T) { return NotWritten(T, "the disk is full"); }},
      {"full disk wav", false, [] { TMMCustomWaveFile::SetFreeSpaceCheck(&NoRoom); }, nullptr,
       [](const std::string& T) { return NotWritten(T, "the disk is full"); }},
      {"cancel mp3", true, nullptr, stop, [&](const std::string& T) { return stopped + T; }},
      {"cancel wav", false, nullptr, stop, [&](const std::string& T) { return stopped + T; }},
      {"window closed mp3", true, nullptr, closeWindow, [&](const std::string& T) { return stopped + T; }},
      {"window closed wav", false, nullptr, closeWindow, [&](const std::string& T) { return stopped + T; }},
      {"source truncated mp3", true, nullptr, [&] { fs::resize_file(source, fs::file_size(source) / 10); },
       [&](const std::string& T) { return NotWritten(T, source + " changed while it was read"); }},
      {"source truncated wav", false, nullptr, [&] { fs::resize_file(source, fs::file_size(source) / 10); },
       [&](const std::string& T) { return NotWritten(T, source + " changed while it was read"); }},
  };
  for (const TCell& c : cells) {
    SCOPED_TRACE(c.Name);
    WriteStereoWav(source, Music(44100 * 3));
    Load(source);
    const std::string target = dir_.File(c.Mp3 ? "x_EQ.Mp3" : "x_EQ.Wav");
    riffbytes::WriteFile(target, earlier);
    if (c.Before) c.Before();
    // One box per failure: the run's own.
    Boxes().Expect(ReplaceQuestion(target), mrYes).Expect(c.Message(target));
    Drive().Click(c.Mp3 ? "btn_write" : "btn_wave");
    if (c.During) {
      ASSERT_TRUE(player_->RefreshRunning());
      c.During();
    }
    AwaitRefreshEnd();
    run_->Env().Pump();
    Boxes().VerifyDone();
    TMMCustomMP3Encoder::SetFreeSpaceCheck(nullptr);
    TMMCustomWaveFile::SetFreeSpaceCheck(nullptr);
    if (!fs::exists(lame)) folders_.LinkLibrary(LAME_ENC_PATH);
    if (!player_->Showing()) player_->Show();
    EXPECT_EQ(earlier, riffbytes::ReadFile(target));
    EXPECT_EQ((std::vector<std::string>{"x.wav", c.Mp3 ? "x_EQ.Mp3" : "x_EQ.Wav"}), FilesIn(dir_.Path().string()));
    fs::remove(target);
  }
}

TEST_F(Player, AnExistingRefreshTargetIsReplacedOnlyOnYesAndOnlyByAWholeFile) {
  const std::string source = dir_.File("x.wav");
  WriteStereoWav(source, Music(4410));
  const std::string target = dir_.File("x_EQ.Wav");
  const riffbytes::Bytes earlier = {'k', 'e', 'e', 'p'};
  riffbytes::WriteFile(target, earlier);
  Load(source);
  // The question's default keeps the file; no run starts then.
  Boxes().Expect(ReplaceQuestion(target), mrNo);
  Drive().Click("btn_wave");
  EXPECT_FALSE(player_->RefreshRunning());
  EXPECT_EQ(TMsgDlgBtn::mbNo, Boxes().Shown().back().Request.DefaultButton);
  EXPECT_EQ(earlier, riffbytes::ReadFile(target));

  Boxes().Expect(ReplaceQuestion(target), mrYes);
  Drive().Click("btn_wave");
  // While it runs, what would end it is off; stop stays on.
  for (TControl* c : std::initializer_list<TControl*>{player_->btn_eject, player_->btn_play, player_->bntloop1,
                                                      player_->btn_write, player_->btn_wave, player_->btn_Rec_File})
    EXPECT_FALSE(c->GetEnabled()) << c->GetName();
  EXPECT_TRUE(player_->btn_stop->GetEnabled());
  AwaitRefreshEnd();
  EXPECT_EQ(4410u * 4, wavefixture::DataOf(target).size()) << "the whole file is there";
  EXPECT_EQ(wavefixture::SizeFieldsOf(target).Data, 4410u * 4);
  EXPECT_EQ(100, player_->ProgressBar1->GetPosition()) << "a short run's gauge shows its end";
  for (TControl* c : std::initializer_list<TControl*>{player_->btn_eject, player_->btn_play, player_->bntloop1,
                                                      player_->btn_write, player_->btn_wave, player_->btn_Rec_File})
    EXPECT_TRUE(c->GetEnabled()) << c->GetName();
  EXPECT_EQ((std::vector<std::string>{"x.wav", "x_EQ.Wav"}), FilesIn(dir_.Path().string()));
}

TEST_F(Player, ClosingTheProgramMidRefreshLeavesTheEarlierTargetAsItWas) {
  const std::string source = dir_.File("long.wav");
  WriteStereoWav(source, Music(44100 * 20));
  const std::string target = dir_.File("long_EQ.Mp3");
  const riffbytes::Bytes earlier = {'o', 'l', 'd'};
  riffbytes::WriteFile(target, earlier);
  Load(source);
  Boxes().Expect(ReplaceQuestion(target), mrYes);
  Drive().Click("btn_write");
  ASSERT_TRUE(player_->RefreshRunning());
  Boxes().Expect("The refresh was stopped before the end of the file, so nothing was written to:\n" + target);
  Main()->Close();
  Boxes().VerifyDone();
  EXPECT_EQ(earlier, riffbytes::ReadFile(target));
  EXPECT_EQ((std::vector<std::string>{"long.wav", "long_EQ.Mp3"}), FilesIn(dir_.Path().string()));
}

// A double-click in the batch window loads its file into the player's source: a refresh
// reading that source ends first, its unfinished file gone.
TEST_F(Player, ABatchDoubleClickDuringARefreshEndsItWithoutAHalfWrittenFile) {
  const std::string folder = dir_.File("batch");
  fs::create_directory(folder);
  const std::string source = dir_.File("long.wav");
  WriteStereoWav(source, Music(44100 * 20));
  wavefixture::WriteWav(folder + "/low.wav", riffbytes::Pcm(8, 1, 22050), riffbytes::Bytes(22050, 0x90));
  // The batch window is open before the refresh starts: opening it ends what runs on the chain.
  run_->Driver().ClickMenu("BatchRestoration2");
  formstest::FormDriver batch(run_->Windows().MainForm);
  batch.Type("Location", folder);
  batch.Click("FindButton");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!run_->Windows().MainForm->FindButton->GetEnabled() && std::chrono::steady_clock::now() < deadline) {
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  batch.Select("FoundFiles", 0);
  Load(source);
  Drive().Click("btn_wave");
  ASSERT_TRUE(player_->RefreshRunning());
  Boxes().Expect("The refresh was stopped before the end of the file, so nothing was written to:\n" +
                 dir_.File("long_EQ.Wav"));
  batch.DblClick("FoundFiles");
  Boxes().VerifyDone();
  EXPECT_FALSE(player_->RefreshRunning());
  EXPECT_EQ((std::vector<std::string>{"batch", "long.wav"}), FilesIn(dir_.Path().string()));
  Main()->CloseDrivers();
  run_->Windows().MainForm->Close();
}

// Files of the depths a user may hold, loaded after a 16-bit file has played (so the play
// road is wired and the output plays on, muted): each twice in a row, then another file of
// its format. Every load gets the same answer. A refused one is named in one box with its
// reason, and the player holds no file; a taken one plays and refreshes through the flat
// equalizer at its own level, never its bytes read at another width.
TEST_F(Player, EveryDepthGetsTheSameAnswerEveryTimeAndWhatIsTakenPlaysAtItsOwnLevel) {
  const std::string first = dir_.File("first.wav");
  WriteStereoWav(first, Music(4410));
  Load(first);
  Drive().Click("btn_play");
  Play(4096);
  Drive().Click("btn_stop");

  constexpr std::size_t kFrames = 22050;
  struct TCase {
    const char* Kind;
    std::uint16_t Tag, Bits, ValidBits, SubFormat;
    const char* Refusal;  // nullptr: taken
  };
  const TCase cases[] = {
      {"24-bit", 1, 24, 0, 0, "24-bit: only 8-bit and 16-bit PCM can be played."},
      {"24-bit extensible", 0xFFFE, 24, 24, 1, "24-bit: only 8-bit and 16-bit PCM can be played."},
      {"32-bit float", 3, 32, 0, 0, "32-bit float: only 8-bit and 16-bit PCM can be played."},
      {"8-bit", 1, 8, 0, 0, nullptr},
  };
  for (const TCase& c : cases) {
    // The music at the file's depth, and what it is in 16 bits.
    const auto write = [&](const std::string& Name, int Seconds) {
      const Samples music = Music(kFrames * static_cast<std::size_t>(Seconds));
      riffbytes::Bytes data;
      Samples heard;
      for (const std::int16_t v : music) {
        if (c.Bits == 8) {
          data.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
          heard.push_back(static_cast<std::int16_t>((v >> 8) * 256));
        } else if (c.Tag == 3) {
          riffbytes::Put32(data, std::bit_cast<std::uint32_t>(static_cast<float>(v) / 32768.0f));
        } else {
          for (const int shift : {-8, 0, 8}) data.push_back(static_cast<std::uint8_t>(shift < 0 ? 0 : v >> shift));
        }
      }
      const auto align = static_cast<std::uint16_t>(c.Bits / 8 * 2);
      const riffbytes::Format format{c.Tag, 2, 44100, 44100u * align, align, c.Bits};
      const riffbytes::Bytes extra = filekinds::ExtensibleExtra(c.ValidBits, c.SubFormat);
      riffbytes::WriteFile(Name, filekinds::Wav(riffbytes::FmtBody(format, c.Tag == 0xFFFE ? &extra : nullptr), data));
      return heard;
    };
    const std::string a = dir_.File(std::string(c.Kind) + " a.wav");
    const std::string b = dir_.File(std::string(c.Kind) + " b.wav");
    const Samples heard = write(a, 1);
    write(b, 2);
    for (const std::string& name : {a, a, b}) {
      SCOPED_TRACE(name);
      if (c.Refusal) Boxes().Expect(fs::path(name).filename().string() + ": " + c.Refusal);
      Load(name);
      run_->Env().Pump();
      Boxes().VerifyDone();
      EXPECT_EQ(c.Refusal ? kNoFileText : fs::path(name).filename().string(), player_->Label34->GetCaption());
      EXPECT_EQ(!c.Refusal, player_->btn_play->GetEnabled());
      EXPECT_EQ(!c.Refusal, !Main()->WavFilePlay->IsEmpty()) << "a refused file leaves the source without one";
    }
    if (c.Refusal) continue;

    Load(a);
    played_.clear();
    Drive().Click("btn_play");
    Play(kFrames + 6144);
    Drive().Click("btn_stop");
    const auto peak = [](const Samples& S) {
      int p = 0;
      for (const std::int16_t v : S) p = std::max(p, std::abs(static_cast<int>(v)));
      return p;
    };
    ASSERT_GT(peak(heard), 5000);
    EXPECT_NEAR(peak(played_), peak(heard), peak(heard) * 0.03) << "played at the file's own level";

    // Refreshed, the file is aligned to the sample: its music, 0.02 dB lower past the
    // source's 1 ms start ramp.
    Drive().Click("btn_wave");
    AwaitRefreshEnd();
    const Samples rendered = wavefixture::AsSamples16(wavefixture::DataOf(RefreshTargetName(a, TRefreshKind::rkWav)));
    ASSERT_EQ(heard.size(), rendered.size()) << "the whole file, in 16 bits";
    double worst = 0;
    for (std::size_t i = 2 * 45; i < heard.size(); ++i)
      worst = std::max(worst, std::abs(rendered[i] - heard[i] * std::pow(10.0, -0.02 / 20)) - std::abs(heard[i]) * 0.0003);
    EXPECT_LT(worst, 1.5);
  }
}

// A file changed on the disk after its load meets play and refresh as it is now: taken
// afresh, played and refreshed at its own rate, length and level with its own read-outs; or
// refused in one box that names it, with nothing played or written and the player left
// without a file. Never its bytes read in the layout of the file loaded before.
TEST_F(Player, AFileChangedAfterItsLoadIsPlayedAndRefreshedAsItIsNow) {
  const std::string wav = dir_.File("song.wav");
  const std::string mp3 = dir_.File("song.mp3");
  const std::string beside = dir_.File("beside.wav");
  const std::string target = dir_.File("song_EQ.Wav");
  const Samples music = Music(44100);
  // The music in 24 bits, in as many bytes as the 16-bit file holds.
  const auto writeDeep = [&](const std::string& Name) {
    riffbytes::Bytes data;
    for (std::size_t i = 0; i < music.size() * 2 / 3; ++i)
      for (const int shift : {-8, 0, 8}) data.push_back(static_cast<std::uint8_t>(shift < 0 ? 0 : music[i] >> shift));
    wavefixture::WriteWav(Name, riffbytes::Pcm(24, 2, 44100), data);
  };
  // The file it becomes where it is taken: 1.5 s at 22.05 kHz, half as loud.
  Samples low = Music(33075);
  for (std::int16_t& v : low) v = static_cast<std::int16_t>(v / 2);
  const auto peak = [](const Samples& S) {
    int p = 0;
    for (const std::int16_t v : S) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  };
  const std::string depth = "24-bit: only 8-bit and 16-bit PCM can be played.";
  struct TCase {
    const char* Name;
    bool Mp3;
    std::function<void()> Change;
    std::string Refusal;  // after the file's name; empty: taken
  };
  const TCase cases[] = {
      {"rewritten in place as 24-bit, its size and times kept", false,
       [&] { testsupport::ChangeKeepingTimes(wav, [&] { writeDeep(wav); }); }, depth},
      {"renamed over by a 24-bit file", false,
       [&] {
         writeDeep(beside);
         fs::rename(beside, wav);
       },
       depth},
      {"cut to its header", false, [&] { fs::resize_file(wav, 44); }, "has no samples."},
      {"deleted", false, [&] { fs::remove(wav); }, "is no longer there."},
      {"rewritten as a 16-bit file of another rate and length", false,
       [&] { wavefixture::WriteWav(wav, riffbytes::Pcm(16, 2, 22050), wavefixture::Samples16(low)); }, ""},
      {"an MP3 rewritten in place at another rate and length, its times kept", true,
       [&] { testsupport::ChangeKeepingTimes(mp3, [&] { WriteMp3(mp3, 22050, 64, low); }); }, ""},
  };
  for (const bool refresh : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(refresh ? "refresh: " : "play: ") + c.Name);
      const std::string song = c.Mp3 ? mp3 : wav;
      const std::string shown = fs::path(song).filename().string();
      if (c.Mp3)
        WriteMp3(song, 44100, 128, music);
      else
        WriteStereoWav(song, music);
      Load(song);
      ASSERT_EQ(shown, player_->Label34->GetCaption());
      c.Change();
      if (!c.Refusal.empty()) Boxes().Expect(shown + ": " + c.Refusal);
      played_.clear();
      Drive().Click(refresh ? "btn_wave" : "btn_play");
      if (c.Refusal.empty() && refresh) AwaitRefreshEnd();
      if (c.Refusal.empty() && !refresh) Play(33075 + 6144);
      run_->Env().Pump();
      Boxes().VerifyDone();
      if (!c.Refusal.empty()) {
        EXPECT_EQ(kNoFileText, player_->Label34->GetCaption());
        EXPECT_TRUE(Main()->WavFilePlay->IsEmpty());
        EXPECT_FALSE(player_->btn_play->GetEnabled());
        EXPECT_FALSE(Main()->MMWaveOut1->IsStarted()) << "nothing played";
        EXPECT_FALSE(player_->RefreshRunning());
        EXPECT_FALSE(fs::exists(target)) << "nothing written";
        continue;
      }
      // The read-outs show the file as it is now; an MP3 carries its encoder's delay and padding.
      EXPECT_EQ(shown, player_->Label34->GetCaption());
      EXPECT_EQ(22050, player_->lab_Srate->GetValue());
      EXPECT_NEAR(1500, player_->TrackBar->GetMaxValue(), c.Mp3 ? 120 : 0);
      const Samples expected = c.Mp3 ? apptest::DecodedPcm(song) : low;
      const double tolerance = peak(low) * (c.Mp3 ? 0.1 : 0.03);
      if (refresh) {
        const Samples rendered = wavefixture::AsSamples16(wavefixture::DataOf(target));
        EXPECT_EQ(22050u, wavefixture::Le32At(wavefixture::ChunkOf(target, "fmt "), 4));
        EXPECT_EQ(expected.size(), rendered.size()) << "the whole file as it is now";
        EXPECT_NEAR(peak(rendered), peak(low), tolerance) << "at its own level";
        fs::remove(target);
      } else {
        Drive().Click("btn_stop");
        EXPECT_NEAR(peak(played_), peak(low), tolerance) << "played at its own level";
      }
    }
  }
}

// A recording the disk can't hold leaves the file the user chose to replace as it was, and
// one box says so: the recorder's failed write shows nothing of its own.
TEST_F(Player, ARecordingThatCannotBeWrittenLeavesTheRecordFileAsItWas) {
  VirtualWaveFeedInput(kVirtualCableOutput, Sine(1000, 9000, 22050));
  const std::string name = dir_.File("take.wav");
  const riffbytes::Bytes earlier = {'t', 'a', 'k', 'e'};
  riffbytes::WriteFile(name, earlier);
  run_->Env().Dialogs.ExpectFile(std::vector<std::string>{name});
  Boxes().Expect("The file " + name + " is already there.\n\nReplace it?", mrYes);
  Drive().Click("btn_Rec_File");
  TMMCustomWaveFile::SetFreeSpaceCheck(&NoRoom);
  Drive().Click("btn_Rec");
  ASSERT_TRUE(player_->Recording());
  for (int i = 0; i < 4; ++i) {
    VirtualWaveAdvance(1024);
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Main()->WaveRecorder->GetWriteFailed() && std::chrono::steady_clock::now() < deadline) {
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TMMCustomWaveFile::SetFreeSpaceCheck(nullptr);
  ASSERT_TRUE(Main()->WaveRecorder->GetWriteFailed());
  Boxes().Expect(name + " was not written: the disk is full.");
  Drive().Click("btn_stop");
  Boxes().VerifyDone();
  EXPECT_FALSE(player_->Recording());
  EXPECT_EQ(earlier, riffbytes::ReadFile(name));
  EXPECT_EQ(std::vector<std::string>{"take.wav"}, FilesIn(dir_.Path().string()));
}

// Sources in the shapes other tools write (WAVs with LIST chunks before and after their
// data at 22.05 and 8 kHz, an MP3 with an ID3v2 tag before and an ID3v1 tag after its
// stream): every refresh decodes at the source's length, and its header tells that length.
TEST_F(Player, RefreshedFilesDecodeAtFullLengthAndTheirHeadersTellIt) {
  const auto wavWithLists = [this](const std::string& Name, std::uint32_t Rate, std::uint16_t Channels) {
    const std::string path = dir_.File(Name);
    const riffbytes::Format f = riffbytes::Pcm(16, Channels, Rate);
    riffbytes::WriteFile(path, riffbytes::Riff("WAVE", riffbytes::Cat({riffbytes::Chunk("fmt ", riffbytes::FmtBody(f)),
                                                                        riffbytes::InfoList({{"ISFT", "a tool"}}),
                                                                        riffbytes::Chunk("data", wavefixture::Samples16(mp3test::Sine(Rate, Channels, 2.0))),
                                                                        riffbytes::InfoList({{"IART", "someone"}})})));
    return path;
  };
  const std::string tagged = dir_.File("tagged.mp3");
  WriteMp3(tagged, 44100, 128, Music(44100 * 2));
  {
    // An ID3v2.3 tag of one title frame in front of the stream.
    const std::string title = "\x00" "A title";
    riffbytes::Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(title.size()), 0, 0};
    frame.insert(frame.end(), title.begin(), title.end());
    riffbytes::Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frame.size())};
    tag.insert(tag.end(), frame.begin(), frame.end());
    riffbytes::WriteFile(tagged, riffbytes::Cat({tag, riffbytes::ReadFile(tagged)}));
    TID3v1Tag v1;
    v1.SetField(0, "A title");
    v1.SaveToFile(tagged);
  }
  // Frames the file decodes to, by the channels its header states (a bare MP3: two).
  const auto decodedFrames = [](const std::string& Name) {
    const riffbytes::Bytes fmt = wavefixture::ChunkOf(Name, "fmt ");
    const std::size_t channels = fmt.size() >= 4 ? fmt[2] : 2;
    return apptest::DecodedPcm(Name).size() / channels;
  };
  for (const std::string& source :
       {wavWithLists("low.wav", 22050, 2), wavWithLists("phone.wav", 8000, 1), tagged}) {
    const std::size_t frames = decodedFrames(source);
    Load(source);
    for (const bool mp3 : {false, true}) {
      SCOPED_TRACE(source + (mp3 ? " to MP3" : " to WAV"));
      const std::string target = RefreshTargetName(source, mp3 ? TRefreshKind::rkMp3 : TRefreshKind::rkWav);
      Drive().Click(mp3 ? "btn_write" : "btn_wave");
      AwaitRefreshEnd();
      const std::size_t decoded = decodedFrames(target);
      const riffbytes::Bytes fmt = wavefixture::ChunkOf(target, "fmt ");
      ASSERT_GE(fmt.size(), 16u);
      const std::uint32_t rate = wavefixture::Le32At(fmt, 4), average = wavefixture::Le32At(fmt, 8);
      const std::uint32_t data = wavefixture::SizeFieldsOf(target).Data;
      EXPECT_EQ(data, wavefixture::DataOf(target).size());
      if (mp3) {
        // The encoder's delay and padding, and a frame.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(decoded), 1105 + 1152);
        const double seconds = static_cast<double>(data) / average;
        EXPECT_GE(seconds, static_cast<double>(frames) / rate);
        EXPECT_LE(seconds, (static_cast<double>(frames) + 4 * 1152) / rate);
      } else {
        EXPECT_EQ(frames, decoded);
        EXPECT_EQ(static_cast<double>(frames) / rate, static_cast<double>(data) / average);
      }
      fs::remove(target);
    }
  }
}

// A tone of 440 Hz at 0.3 of full scale, in 16 bits (peak 9830) or 8 bits, and
// in 24 bits with the extensible header a sound editor writes (its data starts 24 bytes
// later than a plain header's).
riffbytes::Bytes ToneData(std::size_t Frames, int Channels, int Bits) {
  riffbytes::Bytes Data;
  for (std::size_t i = 0; i < Frames; ++i) {
    const double v = 0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100);
    for (int c = 0; c < Channels; ++c) {
      if (Bits == 8) {
        Data.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 127)));
        continue;
      }
      const auto s = static_cast<std::int32_t>(std::lround(v * (Bits == 24 ? 8388607 : 32767)));
      for (int b = 0; b < Bits / 8; ++b) Data.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
    }
  }
  return Data;
}

void WriteTone(const std::string& Name, std::size_t Frames, std::uint16_t Channels, std::uint16_t Bits) {
  const riffbytes::Bytes Data = ToneData(Frames, Channels, Bits);
  if (Bits != 24) {
    wavefixture::WriteWav(Name, riffbytes::Pcm(Bits, Channels, 44100), Data);
    return;
  }
  const riffbytes::Bytes Extra = filekinds::ExtensibleExtra(24, 1);
  riffbytes::WriteFile(Name, filekinds::Wav(riffbytes::FmtBody(filekinds::FormatOf(0xFFFE, 24, Channels, 44100), &Extra), Data));
}

constexpr int kTonePeak = 9830;

int PeakOf(const Samples& S) {
  int p = 0;
  for (const std::int16_t v : S) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

// A file rewritten on the disk while the player plays it (in place, as a sound editor writes
// over a file: opened with truncation and written, the same inode) ends that play: nothing of
// its new bytes comes out in the old layout, and the one box names the file and says why. A
// resume after a pause, a loop and the play muted by Stop read it the same way; a play muted
// by Stop ends without a box of its own, and the next Play meets the file as it is now.
TEST_F(Player, AFileRewrittenWhileItIsPlayedEndsThePlayWithOneBoxThatNamesIt) {
  const std::string song = dir_.File("song.wav");
  constexpr std::size_t kFrames = 44100 * 3;
  const std::string changed = "song.wav: changed while it was played.";
  const auto inPlaceKeepingTimes = [&](std::uint16_t Channels, std::uint16_t Bits) {
    return [&, Channels, Bits] { testsupport::ChangeKeepingTimes(song, [&] { WriteTone(song, kFrames, Channels, Bits); }); };
  };
  const auto inPlace = [&](std::uint16_t Channels, std::uint16_t Bits) {
    return [&, Channels, Bits] { WriteTone(song, kFrames, Channels, Bits); };
  };
  enum class TWhile { Paused, Playing, Looping, Stopped };
  struct TCase {
    const char* Name;
    TWhile While;
    std::uint16_t Channels;  // of the 16-bit file played
    std::function<void()> Rewrite;
    std::string Box;
  };
  const TCase cases[] = {
      {"paused: 16-bit mono as 8-bit stereo of its size, times put back", TWhile::Paused, 1, inPlaceKeepingTimes(2, 8),
       changed},
      {"paused: 16-bit stereo as 24-bit stereo", TWhile::Paused, 2, inPlace(2, 24), changed},
      {"playing on: 16-bit stereo as 24-bit stereo", TWhile::Playing, 2, inPlace(2, 24), changed},
      {"playing on: 16-bit mono as 8-bit stereo of its size, times put back", TWhile::Playing, 1,
       inPlaceKeepingTimes(2, 8), changed},
      {"looping: 16-bit stereo as 24-bit stereo", TWhile::Looping, 2, inPlace(2, 24), changed},
      {"after Stop, then Play: 16-bit stereo as 24-bit stereo", TWhile::Stopped, 2, inPlace(2, 24),
       "song.wav: 24-bit: only 8-bit and 16-bit PCM can be played."},
  };
  // The clock moves while the output plays, at most Frames frames; a mono output counts its
  // samples twice, as the stepping counts stereo ones.
  const auto playOn = [this](std::size_t Frames) {
    TMMWaveOut* out = Main()->MMWaveOut1;
    AdvanceWhilePlaying(*run_, Frames, 2048, [out] { return out->IsStarted(); }, [this, out] {
      const auto more = VirtualWaveTakePlayed(kVirtualSilentOutput);
      for (std::size_t i = 0; i + 1 < more.size(); i += 2)
        played_.push_back(static_cast<std::int16_t>(more[i] | (more[i + 1] << 8)));
      const WAVEFORMATEX* format = out->GetWaveFormat();
      return format && format->nChannels == 1 ? played_.size() * 2 : played_.size();
    });
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTone(song, kFrames, c.Channels, 16);
    Load(song);
    VirtualWaveTakePlayed(kVirtualSilentOutput);
    played_.clear();
    Drive().Click(c.While == TWhile::Looping ? "bntloop1" : "btn_play");
    playOn(22050);
    ASSERT_NEAR(kTonePeak, PeakOf(played_), kTonePeak * 0.03) << "the tone plays";
    switch (c.While) {
      case TWhile::Paused:
        Drive().Click("btn_pause");
        c.Rewrite();
        Boxes().Expect(c.Box);
        Drive().Click("btn_pause");
        playOn(kFrames);
        break;
      case TWhile::Playing:
      case TWhile::Looping:
        c.Rewrite();
        Boxes().Expect(c.Box);
        playOn(kFrames);
        break;
      case TWhile::Stopped:
        Drive().Click("btn_stop");
        c.Rewrite();
        // The muted play reads on into the rewritten file, and ends there without a box.
        playOn(44100);
        run_->Env().Pump();
        EXPECT_FALSE(Main()->MMWaveOut1->IsStarted()) << "the muted play ended at the change";
        Boxes().Expect(c.Box);
        Drive().Click("btn_play");
        playOn(8192);
        break;
    }
    run_->Env().Pump();
    Boxes().VerifyDone();
    EXPECT_LE(PeakOf(played_), kTonePeak * 1.03) << "nothing louder than the tone";
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted()) << "the play ended";
    EXPECT_FALSE(player_->btn_play->GetDown());
    if (player_->btn_stop->GetEnabled()) Drive().Click("btn_stop");
  }
}


// An MP3 of the tone samples, as the program's encoder library writes one (with its Info frame).
riffbytes::Bytes EncodeMp3(std::uint32_t Rate, int Channels, const std::vector<std::int16_t>& Pcm) {
  testsupport::TempDir dir;
  const std::string name = dir.File("tone.mp3");
  mp3test::EncoderLibrary enc(LAME_ENC_PATH);
  BE_CONFIG config = mp3test::ExtendedConfig(Rate, Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO, 128);
  config.format.extended.bWriteVBRHeader = -1;
  HBE_STREAM stream = 0;
  riffbytes::WriteFile(name, mp3test::EncodeAll(enc, config, Pcm, stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, enc.CloseStream(stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, enc.WriteInfoTag(stream, name.c_str()));
  return riffbytes::ReadFile(name);
}

enum class TReadMoment { BeforePlay, Playing, Paused, Refreshing };
enum class TTableFormat { Wav16Stereo, Wav8Mono, Mp3 };
struct TMomentCell {
  TTableFormat Format;
  TReadMoment Moment;
};

// The player at one moment of its reads of one format's files: each instance a suite of its
// own, so that each runs in a process of its own.
class FileMoments : public Player, public ::testing::WithParamInterface<TMomentCell> {};

// Every change of the shared table, of one format, at one moment of the player's reads: after
// the load before Play, while it plays, while it is paused, or while a refresh reads it. While a
// play reads, a change that keeps what it reads plays on to the file's end, one that would give
// other than the file in its layout (another layout, its audio moved, a cut, a rewrite shorter
// than the play) ends it with one box and the ramp. At Play the file is met as it is now: taken
// afresh at its new length, or refused in the load's words. A refresh writes its target from one
// version of its source: a change of what it read is refused by name and the user's target
// kept; any other change writes the bytes a refresh without it writes.
TEST_P(FileMoments, EveryChangeMeetsTheFileAsItIsNow) {
  using testsupport::TChangeKind;
  const TMomentCell cell = GetParam();
  const testsupport::TFileFormat format = cell.Format == TTableFormat::Wav16Stereo ? testsupport::Wav16Stereo(0.5)
                                          : cell.Format == TTableFormat::Wav8Mono  ? testsupport::Wav8Mono(4.0)
                                                                                   : testsupport::Mp3Format(&EncodeMp3, 2.0);
  const TReadMoment moment = cell.Moment;
  const riffbytes::Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const auto playOut = [this] {
    PlayWhile(44100 * 8, [this] { return Main()->MMWaveOut1->IsStarted(); });
    run_->Env().Pump();
  };
  const std::string song = dir_.File(std::string("song") + format.Extension);
  const std::string shown = fs::path(song).filename().string();
  const std::string target = RefreshTargetName(song, TRefreshKind::rkWav);
  // What an unchanged file gives: its play, or its refresh.
  testsupport::WriteOriginal(format, song);
  Load(song);
  std::size_t wholePlay = 0;
  int peak = 0;
  riffbytes::Bytes unchangedRefresh;
  if (moment == TReadMoment::Refreshing) {
    Main()->Trigger->SetInterval(10);
    Drive().Click("btn_wave");
    AwaitRefreshEnd();
    Main()->Trigger->SetInterval(0);
    unchangedRefresh = riffbytes::ReadFile(target);
    ASSERT_FALSE(unchangedRefresh.empty());
  } else {
    Drive().Click("btn_play");
    playOut();
    wholePlay = played_.size();
    peak = PeakOf(played_);
    ASSERT_GT(wholePlay, 0u);
  }
  for (const testsupport::TFileChange& change : testsupport::FileChanges()) {
    SCOPED_TRACE(change.Name);
    testsupport::RemoveBeside(song);
    fs::remove(song);
    testsupport::WriteOriginal(format, song);
    riffbytes::WriteFile(target, earlier);
    Load(song);
    ASSERT_EQ(shown, player_->Label34->GetCaption());
    played_.clear();
    const TChangeKind kind = change.Kind;
    const std::string name = change.Name;
    const bool keepsWhatIsRead = kind == TChangeKind::Facts || kind == TChangeKind::AroundAudio ||
                                 kind == TChangeKind::ReplacedAlike || kind == TChangeKind::ReplacedOther ||
                                 kind == TChangeKind::Deleted;
    const bool shorter = name.find("shorter") != std::string::npos;
    const bool longer = name.find("longer") != std::string::npos;
    switch (moment) {
      case TReadMoment::BeforePlay: {
        testsupport::MakeChange(change, song, format);
        const bool gone = kind == TChangeKind::Deleted;
        const bool empty = name == "cut to its header";
        if (gone) Boxes().Expect(shown + ": is no longer there.");
        // In the load's words: an MP3 of its Info frame alone holds no stream.
        if (empty)
          Boxes().Expect(shown + (cell.Format == TTableFormat::Mp3 ? ": This is not a valid Audiofile." : ": has no samples."));
        Drive().Click("btn_play");
        playOut();
        Boxes().VerifyDone();
        if (gone || empty) {
          EXPECT_EQ(kNoFileText, player_->Label34->GetCaption());
          EXPECT_TRUE(played_.empty()) << "nothing played";
          break;
        }
        // Taken as it is now: its length shows, and it plays to its end.
        const double seconds = format.Seconds * (longer ? 3.0 : shorter || name == "cut half-way" ? 0.5 : 1.0);
        // A cut MP3 keeps the length its Info frame states, as its load tells it.
        if (cell.Format != TTableFormat::Mp3 || name != "cut half-way")
          EXPECT_NEAR(seconds * 1000, player_->TrackBar->GetMaxValue(), 120);
        EXPECT_GT(played_.size(), 0u);
        if (kind == TChangeKind::Rewritten)
          EXPECT_NEAR(static_cast<double>(wholePlay) * seconds / format.Seconds, static_cast<double>(played_.size()),
                      wholePlay * 0.1)
              << "to its new end";
        break;
      }
      case TReadMoment::Playing:
      case TReadMoment::Paused: {
        Drive().Click("btn_play");
        Play(4096);
        ASSERT_TRUE(Main()->MMWaveOut1->IsStarted());
        if (moment == TReadMoment::Paused) Drive().Click("btn_pause");
        testsupport::MakeChange(change, song, format);
        const bool ends = kind == TChangeKind::RewrittenOther || kind == TChangeKind::Cut ||
                          (kind == TChangeKind::Rewritten && shorter);
        if (ends) Boxes().Expect(shown + ": changed while it was played.");
        if (moment == TReadMoment::Paused) Drive().Click("btn_pause");
        playOut();
        Boxes().VerifyDone();
        EXPECT_FALSE(Main()->MMWaveOut1->IsStarted()) << "the play ended";
        // A rewrite in its layout plays on into the new samples, at their own level.
        if (kind != TChangeKind::Rewritten) EXPECT_LE(PeakOf(played_), peak * 1.05 + 2) << "nothing louder than the file";
        if (ends)
          EXPECT_LT(played_.size(), wholePlay * 0.9) << "ended at the change";
        else
          EXPECT_NEAR(static_cast<double>(wholePlay), static_cast<double>(played_.size()), wholePlay * 0.05)
              << "read on to the file's end";
        break;
      }
      case TReadMoment::Refreshing: {
        Main()->Trigger->SetInterval(10);
        Boxes().Expect("The file " + target + " is already there.\n\nReplace it?", mrYes);
        Drive().Click("btn_wave");
        ASSERT_TRUE(player_->RefreshRunning());
        testsupport::MakeChange(change, song, format);
        if (!keepsWhatIsRead) Boxes().Expect(target + " was not written: " + song + " changed while it was read.");
        AwaitRefreshEnd();
        Main()->Trigger->SetInterval(0);
        run_->Env().Pump();
        Boxes().VerifyDone();
        const riffbytes::Bytes written = riffbytes::ReadFile(target);
        if (keepsWhatIsRead) {
          const auto differ =
              std::mismatch(written.begin(), written.end(), unchangedRefresh.begin(), unchangedRefresh.end());
          EXPECT_TRUE(unchangedRefresh == written)
              << "the target as without the change: " << written.size() << " bytes against "
              << unchangedRefresh.size() << ", the first difference at " << (differ.first - written.begin());
        } else {
          EXPECT_EQ(earlier, written) << "the user's target kept";
        }
        break;
      }
    }
    if (player_->btn_stop->GetEnabled()) Drive().Click("btn_stop");
    run_->Env().Pump();
  }
}

#define AURALUX_FILE_MOMENTS(Name, Format, Moment) \
  INSTANTIATE_TEST_SUITE_P(Name, FileMoments, ::testing::Values(TMomentCell{TTableFormat::Format, TReadMoment::Moment}))
AURALUX_FILE_MOMENTS(Wav16BeforePlay, Wav16Stereo, BeforePlay);
AURALUX_FILE_MOMENTS(Wav16Playing, Wav16Stereo, Playing);
AURALUX_FILE_MOMENTS(Wav16Paused, Wav16Stereo, Paused);
AURALUX_FILE_MOMENTS(Wav16Refreshing, Wav16Stereo, Refreshing);
AURALUX_FILE_MOMENTS(Wav8Refreshing, Wav8Mono, Refreshing);
AURALUX_FILE_MOMENTS(Mp3BeforePlay, Mp3, BeforePlay);
AURALUX_FILE_MOMENTS(Mp3Playing, Mp3, Playing);
AURALUX_FILE_MOMENTS(Mp3Paused, Mp3, Paused);
AURALUX_FILE_MOMENTS(Mp3Refreshing, Mp3, Refreshing);
#undef AURALUX_FILE_MOMENTS

}  // namespace
