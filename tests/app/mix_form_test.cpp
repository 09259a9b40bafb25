// The play list window driven as a user drives it: files of three formats added with a
// cross-over, played through the mixer and the main window's chain on the virtual output.
#include "app/windows/mix_form.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/click_track.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_component.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_mixer.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/file_kinds.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

constexpr double kSeconds = 4.5;
// Each file's tone, so the output tells which files sound at a moment.
constexpr double kToneA = 500, kToneB = 1500, kToneC = 3000;

// The amplitude of Frequency over 4096 frames from From.
double Level(const std::vector<std::int16_t>& Stereo, double Frequency, std::size_t From) {
  return ToneAmplitude(Stereo, Frequency, From, 4096);
}

std::size_t Frame(double Seconds) { return static_cast<std::size_t>(Seconds * 44100); }

// Three files of 4.5 s: a 44.1 kHz stereo WAV, a 22.05 kHz mono WAV and an MP3.
struct TFiles {
  testsupport::TempDir Dir;
  std::string A, B, C;
  TFiles() {
    A = Dir.File("a 44k stereo.wav");
    wavefixture::WriteWav(A, riffbytes::Pcm(16, 2, 44100),
                          wavefixture::Samples16(mp3test::Sine(44100, 2, kSeconds, kToneA)));
    B = Dir.File("b | 22k mono.wav");
    wavefixture::WriteWav(B, riffbytes::Pcm(16, 1, 22050),
                          wavefixture::Samples16(mp3test::Sine(22050, 1, kSeconds, kToneB)));
    C = Dir.File("c.mp3");
    mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
    BE_CONFIG Config = mp3test::ExtendedConfig(44100, BE_MP3_MODE_STEREO, 192);
    Config.format.extended.bWriteVBRHeader = -1;
    HBE_STREAM Stream = 0;
    riffbytes::WriteFile(C, mp3test::EncodeAll(Enc, Config, mp3test::Sine(44100, 2, kSeconds, kToneC), Stream));
    EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
    EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.WriteInfoTag(Stream, C.c_str()));
  }
};

// The program with the MPEG library in its folder, playing on the silent output from the
// device's own thread with a clock the test moves; the play list window open.
class MixPlayList : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.LinkLibrary(DOREZE32_PATH);
    WriteMainInteger(storekey::CBModeOut, static_cast<std::int32_t>(TMMCBMode::cmThread));
    run_ = StartOnSilentOutput();
    run_->Driver().ClickMenu("MixList");
    mix_ = run_->Windows().fMix;
    ASSERT_TRUE(mix_->Showing());
    // Every close of a port is seen, with the thread it came on, before the window's handler.
    auto handler = mix_->WaveMixer->OnClosePort;
    mix_->WaveMixer->OnClosePort = [this, handler](TObject* Sender, int Index) {
      {
        std::lock_guard<std::mutex> lock(closesLock_);
        closes_.emplace_back(Index, IsGuiThread());
      }
      handler(Sender, Index);
    };
  }
  void TearDown() override { run_.reset(); }

  formstest::FormDriver Mix() const { return formstest::FormDriver(mix_); }

  void Add(const std::vector<std::string>& Names) {
    run_->Env().Dialogs.ExpectFile(Names);
    Mix().Click("btnFile");
  }

  bool Playing() const { return run_->Main()->MMWaveOut1->IsStarted(); }

  // Moves the clock up to Frames frames (less when the output stops), serving the GUI
  // thread as it goes; keeps what was played and each new counter text and selected row.
  void Play(std::size_t Frames) {
    AdvanceWhilePlaying(*run_, Frames, 4096, [this] { return Playing(); }, [this] { return Collect(); });
    run_->Env().Pump();
    Collect();
  }

  std::size_t Collect() {
    const auto more = VirtualWaveTakePlayed(kVirtualSilentOutput);
    for (std::size_t i = 0; i + 1 < more.size(); i += 2)
      played_.push_back(static_cast<std::int16_t>(more[i] | (more[i + 1] << 8)));
    const std::string counter = mix_->Label3->GetCaption();
    if (counters_.empty() || counters_.back() != counter) counters_.push_back(counter);
    const int row = mix_->PlayListBox->GetItemIndex();
    if (rows_.empty() || rows_.back() != row) rows_.push_back(row);
    return played_.size();
  }

  std::size_t FirstSound() const {
    std::size_t i = 0;
    while (i < played_.size() && played_[i] == 0) ++i;
    return i / 2;
  }

  TProgramFolders folders_;
  TFiles files_;
  std::unique_ptr<TProgramRun> run_;
  TfMix* mix_ = nullptr;
  std::vector<std::int16_t> played_;  // stereo
  std::vector<std::string> counters_;
  std::vector<int> rows_;
  std::mutex closesLock_;
  std::vector<std::pair<int, bool>> closes_;  // port, on the GUI thread
};

std::vector<std::string> Walk(TMMDSPComponent* Head, std::size_t Count) {
  std::vector<std::string> names;
  for (TMMDSPComponent* n = Head; n && names.size() < Count; n = n->GetOutput()) names.push_back(n->GetName());
  return names;
}

// Which rows' tones sound at a moment of the output, in seconds from its first sound.
struct TSounding {
  double At;
  bool A, B, C;
};

// Each tone sounds where Moments say, and only there.
void ExpectSounding(const std::vector<std::int16_t>& Played, std::size_t First, const std::vector<TSounding>& Moments) {
  for (const TSounding& t : Moments) {
    SCOPED_TRACE(t.At);
    const std::size_t from = First + Frame(t.At) - 2048;
    for (const auto& [tone, on] : {std::pair{kToneA, t.A}, {kToneB, t.B}, {kToneC, t.C}}) {
      const double level = Level(Played, tone, from);
      if (on)
        EXPECT_NEAR(12000, level, 1500) << tone << " Hz";
      else
        EXPECT_LT(level, 300) << tone << " Hz";
    }
  }
}

TEST_F(MixPlayList, ThreeFilesOfThreeFormatsPlayInTurnWithTheCrossOverMixedAndTheMixEndsWithTheLast) {
  TForm1* m = run_->Main();
  Mix().Select("RadioGroup1", 1);  // "2 sec"
  Add({files_.A, files_.B, files_.C});
  const std::vector<TMixEntry> list = mix_->Entries();
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(4500, list[0].Length);
  EXPECT_EQ(4500, list[1].Length);
  EXPECT_NEAR(4500, list[2].Length, 60);
  EXPECT_EQ(2500, list[1].Start);
  EXPECT_EQ(5000, list[2].Start);
  EXPECT_EQ(3, mix_->PlayListBox->Items().Count());
  EXPECT_EQ("3", mix_->Label3->GetCaption());

  Mix().Click("btnStart");
  EXPECT_EQ(nullptr, m->MMWaveIn1->GetHandle());
  EXPECT_EQ((std::vector<std::string>{"WaveMixer", "MMRingBuffer1", "MMPeakDetect2", "MMConnector2", "PlayFlush",
                                      "DSPPlugin", "EQStereo", "MMWaveOut1", "MMConnector1", "PeakDetect"}),
            Walk(mix_->WaveMixer, 10));
  EXPECT_EQ(TMMQueueMode::qmNone, m->MMRingBuffer1->GetQueueMode());
  ASSERT_TRUE(Playing());
  Play(Frame(12));
  EXPECT_FALSE(Playing()) << "the mix ended";

  const std::int64_t end = list[2].Start + list[2].Length;
  EXPECT_EQ(end, mix_->EndMark());
  // The equalizer's filter delays the sound by its fixed delay.
  const std::size_t first = FirstSound();
  ASSERT_LT(first, 2048u);
  // Each window of the output holds the files that sound there, and only those.
  ExpectSounding(played_, first,
                 {{1.0, true, false, false},
                  {2.3, true, false, false},
                  {2.7, true, true, false},
                  {4.2, true, true, false},
                  {4.7, false, true, false},
                  {5.2, false, true, true},
                  {6.8, false, true, true},
                  {7.2, false, false, true},
                  {9.2, false, false, true}});
  // The output played the mix to the last file's end, and the chain's delay after it, and no
  // further.
  EXPECT_NEAR(static_cast<double>(Frame(end / 1000.0) + m->Chain().RenderLatency()),
              static_cast<double>(played_.size() / 2), 1);

  // Ports 0 and 1 finished their files on the device's thread; the last file ends with
  // the mix, so the device's stop closes its port, on the GUI thread. The refills and the
  // window's changes happened on the GUI thread (the window asserts it).
  ASSERT_EQ(3u, closes_.size());
  EXPECT_EQ((std::pair<int, bool>{0, false}), closes_[0]);
  EXPECT_EQ((std::pair<int, bool>{1, false}), closes_[1]);
  EXPECT_EQ(0, closes_[2].first);
  EXPECT_EQ(files_.C, mix_->AudioFile1->GetFileName());
  EXPECT_EQ(files_.B, mix_->AudioFile2->GetFileName());
  EXPECT_EQ((std::vector<std::string>{"3", "3 / 2", "3 / 3"}), counters_);
  // The row follows the output's position on the window's 100 ms timer, which runs on the
  // wall clock: the stepped clock may have played the last file out before it looked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mix_->PlayListBox->GetItemIndex() != 2 && std::chrono::steady_clock::now() < deadline) {
    run_->Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Collect();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), rows_);
  EXPECT_EQ(3, mix_->PlayingIndex());
}

TEST_F(MixPlayList, AOneFileListLeavesPortOneEmptyAndEndsWithTheFile) {
  Add({files_.A});
  Mix().Click("btnStart");
  EXPECT_EQ("", mix_->AudioFile2->GetFileName());
  Play(Frame(7));
  EXPECT_FALSE(Playing()) << "the mix ended";
  EXPECT_EQ(4500, mix_->EndMark());
  // The end is set when the file's port finds its end, within the pull that found it.
  EXPECT_GE(played_.size() / 2, Frame(kSeconds));
  EXPECT_LE(played_.size() / 2, Frame(kSeconds) + 2048);
  const std::size_t first = FirstSound();
  EXPECT_NEAR(12000, Level(played_, kToneA, first + Frame(4.0)), 1500);
  EXPECT_EQ("1 / 1", mix_->Label3->GetCaption());
  EXPECT_EQ(1, mix_->PlayingIndex());
  EXPECT_EQ(0, mix_->PlayListBox->GetItemIndex()) << "the playing row stays on the list";
}

// A row's file rewritten on the disk while the list plays it (in place, in 24 bits behind the
// longer extensible header) ends that file's play with one box that names it, and nothing of
// its new bytes comes out in the old layout.
TEST_F(MixPlayList, ARowsFileRewrittenWhileItPlaysEndsItsPlayWithOneBoxThatNamesIt) {
  Add({files_.A});
  Mix().Click("btnStart");
  Play(Frame(1));
  ASSERT_TRUE(Playing());
  riffbytes::Bytes deep;
  for (const std::int16_t v : mp3test::Sine(44100, 2, kSeconds, kToneA))
    for (const int shift : {-8, 0, 8}) deep.push_back(static_cast<std::uint8_t>(shift < 0 ? 0 : v >> shift));
  const riffbytes::Bytes extra = filekinds::ExtensibleExtra(24, 1);
  riffbytes::WriteFile(files_.A, filekinds::Wav(riffbytes::FmtBody(filekinds::FormatOf(0xFFFE, 24, 2, 44100), &extra), deep));
  run_->Env().MessageBoxes.Expect("a 44k stereo.wav: changed while it was played.");
  Play(Frame(6));
  run_->Env().MessageBoxes.VerifyDone();
  int peak = 0;
  for (const std::int16_t v : played_) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LE(peak, 12000 * 1.03) << "nothing louder than the tone";
}

// A 44.1 kHz stereo WAV of Tone, Seconds long, written over Name in place.
void WriteTone(const std::string& Name, double Seconds, double Tone) {
  wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(mp3test::Sine(44100, 2, Seconds, Tone)));
}

// The same tone at 24 bits, written over Name in place: the list can't mix it.
void WriteTone24(const std::string& Name, double Seconds, double Tone) {
  riffbytes::Bytes deep;
  for (const std::int16_t v : mp3test::Sine(44100, 2, Seconds, Tone))
    for (const int shift : {-8, 0, 8}) deep.push_back(static_cast<std::uint8_t>(shift < 0 ? 0 : v >> shift));
  wavefixture::WriteWav(Name, riffbytes::Pcm(24, 2, 44100), deep);
}

// Three rows of 4.5 s, back to back, one of them changed on the disk after its add: before
// Start (also after the list played once) or while the first row plays, before its turn. A
// row changed into a file the list plays is taken afresh at its new length; one the list
// can't play any more is named once, in the words of an add, and sits out the run. Either
// way the rows after it follow at once, and the mix ends with the last row that plays.
TEST_F(MixPlayList, EachRowIsPlayedAsItsFileIsNowAndTheRowsAfterItFollowAtOnce) {
  enum class TWhen { AfterAdd, AfterARun, WhileTheFirstPlays };
  const auto Delete = [](const std::string& Name, double) { fs::remove(Name); };
  const auto Shorter = [](const std::string& Name, double Tone) { WriteTone(Name, 2.0, Tone); };
  const auto Deeper = [](const std::string& Name, double Tone) { WriteTone24(Name, kSeconds, Tone); };
  struct TCase {
    const char* Name;
    int Row;
    TWhen When;
    std::function<void(const std::string&, double)> Change;
    std::string Box;  // empty: none
    std::vector<TSounding> Moments;
    std::int64_t End;  // ms
  };
  const std::vector<TSounding> WithoutB{{1.0, true, false, false}, {5.0, false, false, true}, {8.5, false, false, true}};
  const std::vector<TCase> Cases = {
      {"b rewritten as 24-bit", 1, TWhen::AfterAdd, Deeper, "b.wav: 24-bit files can't be played in the play list.",
       WithoutB, 9000},
      {"b deleted", 1, TWhen::AfterAdd, Delete, "b.wav: is no longer there.", WithoutB, 9000},
      {"b deleted after a run", 1, TWhen::AfterARun, Delete, "b.wav: is no longer there.", WithoutB, 9000},
      {"b rewritten 2 s long", 1, TWhen::AfterAdd, Shorter, "",
       {{1.0, true, false, false}, {5.0, false, true, false}, {7.0, false, false, true}, {10.5, false, false, true}},
       11000},
      {"c deleted while a plays", 2, TWhen::WhileTheFirstPlays, Delete, "c.wav: is no longer there.",
       {{1.0, true, false, false}, {5.0, false, true, false}, {8.5, false, true, false}}, 9000},
      {"c rewritten 2 s long while a plays", 2, TWhen::WhileTheFirstPlays, Shorter, "",
       {{1.0, true, false, false}, {5.0, false, true, false}, {9.5, false, false, true}}, 11000},
  };
  const std::vector<std::string> Names{files_.Dir.File("a.wav"), files_.Dir.File("b.wav"), files_.Dir.File("c.wav")};
  const double Tones[] = {kToneA, kToneB, kToneC};
  Mix().Select("RadioGroup1", 0);  // "0 ms"
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    Mix().Click("Button1");
    for (int Row = 0; Row < 3; ++Row) WriteTone(Names[Row], kSeconds, Tones[Row]);
    Add(Names);
    const auto Changed = [&] {
      c.Change(Names[static_cast<std::size_t>(c.Row)], Tones[c.Row]);
      if (!c.Box.empty()) run_->Env().MessageBoxes.Expect(c.Box);
    };
    if (c.When == TWhen::AfterARun) {
      Mix().Click("btnStart");
      Play(Frame(16));
      ASSERT_FALSE(Playing());
    }
    if (c.When != TWhen::WhileTheFirstPlays) Changed();
    played_.clear();
    Mix().Click("btnStart");
    Play(Frame(1));
    if (c.When == TWhen::WhileTheFirstPlays) Changed();
    Play(Frame(16));
    run_->Env().MessageBoxes.VerifyDone();
    ASSERT_FALSE(Playing()) << "the mix ended";
    const std::size_t first = FirstSound();
    ASSERT_LT(first, 2048u);
    ExpectSounding(played_, first, c.Moments);
    EXPECT_NEAR(static_cast<double>(Frame(c.End / 1000.0) + run_->Main()->Chain().RenderLatency()),
                static_cast<double>(played_.size() / 2), 1)
        << "no silent slot before the end";
    EXPECT_EQ(3u, mix_->Entries().size()) << "a row that sat out stays in the list";
  }
}

// A row's file rewritten while it plays ends that row with one box, shown once the row after
// next is in its port and the counter says so: while the user reads it, the rows after it
// play in their time, and after OK the counter goes on from where it was.
TEST_F(MixPlayList, ARowsBoxDoesNotHoldUpTheRowsAfterIt) {
  const std::vector<std::string> Names{files_.Dir.File("a.wav"), files_.Dir.File("b.wav"), files_.Dir.File("c.wav")};
  const double Tones[] = {kToneA, kToneB, kToneC};
  for (int Row = 0; Row < 3; ++Row) WriteTone(Names[Row], kSeconds, Tones[Row]);
  Mix().Select("RadioGroup1", 0);  // "0 ms"
  Add(Names);
  Mix().Click("btnStart");
  Play(Frame(1));
  ASSERT_TRUE(Playing());
  WriteTone24(Names[0], kSeconds, kToneA);
  bool Shown = false;
  run_->Env().MessageBoxes.Expect("a.wav: changed while it was played.", [&] {
    Shown = true;
    EXPECT_EQ(Names[2], mix_->AudioFile1->GetFileName()) << "the row after next is in its port";
    EXPECT_EQ(9000, mix_->WaveMixer->GetStartTime(0));
    EXPECT_EQ("3 / 2", mix_->Label3->GetCaption());
  });
  Play(Frame(16));
  run_->Env().MessageBoxes.VerifyDone();
  ASSERT_TRUE(Shown);
  ASSERT_FALSE(Playing()) << "the mix ended";
  ExpectSounding(played_, FirstSound(), {{5.0, false, true, false}, {9.5, false, false, true}});
  EXPECT_EQ((std::vector<std::string>{"3", "3 / 2", "3 / 3"}), counters_);
}

// The list's end is played out of the chain's delay before the output stops, with the
// compressor/limiter's look-ahead on top of the equalizer's.
TEST_F(MixPlayList, TheListIsHeardToItsLastFrame) {
  run_->Driver().SetChecked("chb_comp", true);
  const std::size_t frames = 22050 + 37;
  const std::string name = files_.Dir.File("clicks.wav");
  wavefixture::WriteWav(name, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(ClickTrack(frames)));
  Add({name});
  Mix().Click("btnStart");
  Play(frames + 4 * 8192);
  EXPECT_FALSE(Playing()) << "the mix ended";
  const std::size_t first = ClickFrames(frames).front();
  const std::size_t offset = LoudestFrame(played_, first + 4000) - first;
  EXPECT_EQ(std::vector<std::size_t>{}, MissedClicks(played_, frames, offset));
}

TEST_F(MixPlayList, ClearDuringPlaybackEmptiesTheSourcesAndTheMixGoesOnWithoutAnEndUntilStop) {
  TForm1* m = run_->Main();
  Mix().Select("RadioGroup1", 1);
  Add({files_.A, files_.B, files_.C});
  Mix().Click("btnStart");
  Play(Frame(3));
  ASSERT_TRUE(Playing());
  Mix().Click("Button1");
  const std::size_t cleared = played_.size() / 2;
  EXPECT_TRUE(mix_->Entries().empty());
  EXPECT_EQ(0, mix_->PlayListBox->Items().Count());
  EXPECT_EQ("0", mix_->Label3->GetCaption());
  EXPECT_EQ("", mix_->AudioFile1->GetFileName());
  EXPECT_EQ("", mix_->AudioFile2->GetFileName());
  EXPECT_EQ(0, mix_->WaveMixer->GetStartTime(0));
  EXPECT_EQ(0, mix_->EndMark());
  EXPECT_EQ(0, mix_->PlayingIndex());

  // Past the device's queued buffers the output is silent, and the mix has no end.
  Play(Frame(8));
  EXPECT_TRUE(Playing());
  ASSERT_GT(played_.size() / 2, cleared + Frame(7));
  const std::size_t quiet = cleared + 4 * 2048 + 4096;
  std::size_t loud = 0;
  for (std::size_t i = quiet * 2; i < played_.size(); ++i) loud += played_[i] != 0;
  EXPECT_EQ(0u, loud);

  Mix().Click("btnStop");
  EXPECT_FALSE(Playing());
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
}

// The player's load while the list plays stops the list as the list's Stop does: the
// read-outs show no run, the output the list played on is closed and its ring buffer with
// it, and Real Time Mode then runs on both devices without a box.
TEST_F(MixPlayList, APlayerLoadWhileTheListPlaysStopsItAsItsStopDoes) {
  TForm1* m = run_->Main();
  TFrmWavFile* player = run_->Windows().FrmWavFile;
  Mix().Select("RadioGroup1", 0);
  Add({files_.A, files_.B, files_.C});
  const std::pair<const char*, std::function<void()>> stops[] = {
      {"the list's Stop", [this] { Mix().Click("btnStop"); }},
      {"the player's load",
       [this, player] {
         run_->Env().Dialogs.ExpectFile(std::vector<std::string>{files_.A});
         player->Show();
         formstest::FormDriver(player).Click("btn_eject");
         ASSERT_EQ(files_.A, player->CurrentFile());
       }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    Mix().Click("btnStart");
    Play(Frame(5));
    mix_->TimerTimer();
    ASSERT_TRUE(Playing());
    ASSERT_EQ("3 / 2", mix_->Label3->GetCaption()) << "the second file plays";
    ASSERT_NE("0:00", mix_->lblPosition->GetCaption());
    stop();
    run_->Env().Pump();
    mix_->TimerTimer();
    EXPECT_EQ("3", mix_->Label3->GetCaption());
    EXPECT_EQ("0:00", mix_->lblPosition->GetCaption());
    EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
    EXPECT_FALSE(m->MMRingBuffer1->IsOpen());
  }
  run_->Driver().ClickMenu("FullDuplex1");
  EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle());
  EXPECT_NE(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_TRUE(run_->Env().MessageBoxes.Shown().empty());
}

// "Position" read as the window's timer reads it, through three runs: the second of the same
// list, the third of a list that grew by a file since.
TEST_F(MixPlayList, ThePositionFollowsTheMixWithinTheListsLengthAndEachRunStartsItsReadOutsAgain) {
  Mix().Select("RadioGroup1", 1);  // "2 sec"
  Add({files_.A, files_.B});       // 0 .. 4.5 s and 2.5 .. 7 s
  const auto Read = [this] {
    mix_->TimerTimer();
    return mix_->Position();
  };
  struct TRun {
    const char* Name;
    const char* Files;
    const char* End;
  };
  const TRun runs[] = {{"first", "2", "0:07"}, {"again", "2", "0:07"}, {"grown", "3", "0:09"}};
  for (const TRun& r : runs) {
    SCOPED_TRACE(r.Name);
    if (std::string(r.Name) == "grown") Add({files_.C});  // 5 s .. its end
    const TMixEntry lastEntry = mix_->Entries().back();
    const std::int64_t length = lastEntry.Start + lastEntry.Length;
    Mix().Click("btnStart");
    EXPECT_EQ("0:00", mix_->lblPosition->GetCaption());
    EXPECT_EQ(r.Files, mix_->Label3->GetCaption());
    const std::size_t before = played_.size() / 2;
    std::int64_t last = Read();
    EXPECT_LT(last, 300);
    // Each slice moves the clock by three of the device's steps, 279 ms.
    for (int slice = 0; slice < 60 && Playing(); ++slice) {
      Play(Frame(0.25));
      const std::int64_t now = Read();
      EXPECT_GE(now, last) << "never back";
      EXPECT_LE(now - last, 500) << "never a jump";
      EXPECT_LE(now, length);
      last = now;
    }
    ASSERT_FALSE(Playing());
    EXPECT_NEAR(static_cast<double>(Frame(length / 1000.0) + run_->Main()->Chain().RenderLatency()),
                static_cast<double>(played_.size() / 2 - before), 1)
        << "the mix played to the list's end, and the chain's delay after it";
    EXPECT_EQ(length, Read()) << "after the end, the whole list";
    run_->Env().Pump();
    EXPECT_EQ(length, Read());
    EXPECT_EQ(r.End, mix_->lblPosition->GetCaption());
  }
}

TEST_F(MixPlayList, TheWindowWithThreeRowsLooksRight) {
  Mix().Select("RadioGroup1", 1);
  Add({files_.A, files_.B, files_.C});
  run_->Env().Pump();
  const QImage picture = mix_->Widget()->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  const std::string name = OutputFolder() + "/mix_form.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(name)));
  std::printf("the play list window: %s\n", name.c_str());
}

}  // namespace
