// The play list window driven as a user drives it: files of three formats added with a
// cross-over, played through the mixer and the main window's chain on the virtual output.
#include "app/windows/mix_form.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <QImage>
#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/click_track.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_component.h"
#include "engine/fake_plugins/fake_calls.h"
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
#include "support/file_changes.h"
#include "support/loaded_library.h"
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

// --- Rows changed on the disk, at every moment of the list ---------------------------------

constexpr double kRow = 1.5;  // each row's length, in seconds
// The tones of the changes' files: the original's, and the one of what replaces it.
constexpr double kToneOld = 440, kToneNew = 1250;

// MP3 streams of the test's encoder, each made once per test program: the encoder is slow under
// the sanitizers.
riffbytes::Bytes EncodeMp3(std::uint32_t Rate, int Channels, const std::vector<std::int16_t>& Pcm) {
  static std::map<std::tuple<std::uint32_t, int, std::vector<std::int16_t>>, riffbytes::Bytes> Made;
  riffbytes::Bytes& Bytes = Made[{Rate, Channels, Pcm}];
  if (Bytes.empty()) {
    mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
    const BE_CONFIG Config = mp3test::ExtendedConfig(Rate, Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO,
                                                     Rate < 32000 ? 128 : 192);
    HBE_STREAM Stream = 0;
    Bytes = mp3test::EncodeAll(Enc, Config, Pcm, Stream);
    EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  }
  return Bytes;
}

// Beside the shared table, the change the list can't take: the file rewritten in place as
// 24-bit PCM of the same sound.
testsupport::TFileChange RewrittenAs24Bit() {
  return {"rewritten as 24-bit", testsupport::TChangeKind::RewrittenOther,
          [](const std::string& File, const testsupport::TFileFormat& Format) {
            riffbytes::Bytes Data;
            for (const std::int16_t V : testsupport::ToneSamples(44100, 2, Format.Seconds, 1)) {
              Data.push_back(0);
              riffbytes::Put16(Data, static_cast<std::uint16_t>(V));
            }
            testsupport::WriteInPlace(File, filekinds::Wav(riffbytes::FmtBody(riffbytes::Pcm(24, 2, 44100)), Data));
          }};
}

// And one that keeps the file's size, which only its reader's look at its layout tells: a
// 16-bit stereo WAV rewritten in place as 16-bit mono of twice its length.
const char* const kSameSizeOtherLayout = "rewritten in another layout at its size";
testsupport::TFileChange RewrittenAtItsSize() {
  return {kSameSizeOtherLayout, testsupport::TChangeKind::RewrittenOther,
          [](const std::string& File, const testsupport::TFileFormat& Format) {
            testsupport::WriteInPlace(File, testsupport::WavOf(16, 1, 44100, 2 * Format.Seconds, 1));
          }};
}

enum class TMoment { BeforeStart, AfterARun, InAPortAtStart, LoadedAtAClose, Playing };

const char* MomentName(TMoment Moment) {
  switch (Moment) {
    case TMoment::BeforeStart: return "before Start";
    case TMoment::AfterARun: return "after a run";
    case TMoment::InAPortAtStart: return "in a port at Start";
    case TMoment::LoadedAtAClose: return "loaded at a port's close";
    case TMoment::Playing: return "while it plays";
  }
  return "";
}

// What comes of a change: the row plays (its tone, and its length in ms, as now on the disk),
// or it is named once in one box (Box) and the next row follows at once.
struct TOutcome {
  double Tone = 0;
  std::int32_t Length = 0;
  std::string Box;
};

// The table below for one moment: each moment runs in a process of its own.
class MixPlayListAtMoment : public MixPlayList, public ::testing::WithParamInterface<TMoment> {};

}  // namespace

// What the list does with a row whose file changed, at each moment of a run. Before the row's
// turn (before Start, after a run, in its port since Start, loaded at a port's close) the file
// is met as it is now: a change that leaves it as it was measured plays it, one of its content
// is taken afresh as an add takes it (its new layout, its new length) or named once in the
// add's words, and the next row follows at once. While it plays, the row reads on through a
// change that keeps what it reads, or ends with one box; the next row plays in its time. Every
// run ends with its last row, on no error box, nothing louder than the files.
TEST_P(MixPlayListAtMoment, EachRowIsMetAsItsFileIsNow) {
  using testsupport::TChangeKind;
  using testsupport::TFileFormat;
  std::vector<testsupport::TFileChange> All = testsupport::FileChanges();
  All.push_back(RewrittenAs24Bit());
  All.push_back(RewrittenAtItsSize());
  const TFileFormat Wav16 = testsupport::Wav16Stereo(kRow), Wav8 = testsupport::Wav8Mono(kRow),
                    Mp3 = testsupport::Mp3Format(&EncodeMp3, kRow);
  // The outcome of each change before the row's turn, per format of the row: the moment
  // decides nothing then.
  const std::string Wav8Name = Wav8.Name;
  const auto Before = [&Wav8Name](const testsupport::TFileChange& Change, const TFileFormat& Format,
                                  const std::string& File) -> TOutcome {
    const bool IsMp3 = std::string(Format.Extension) == ".mp3";
    const std::string Name = Change.Name;
    switch (Change.Kind) {
      case TChangeKind::Facts:
      case TChangeKind::AroundAudio:
      case TChangeKind::ReplacedAlike: return {kToneOld, IsMp3 ? 1541 : 1500, ""};
      case TChangeKind::ReplacedOther: return {kToneNew, IsMp3 ? 1567 : 1500, ""};
      case TChangeKind::Rewritten:
        if (Name == "rewritten in its layout longer") return {kToneNew, IsMp3 ? 4545 : 4500, ""};
        if (Name == "rewritten in its layout shorter") return {kToneNew, IsMp3 ? 783 : 750, ""};
        return {kToneNew, IsMp3 ? 1541 : 1500, ""};
      case TChangeKind::RewrittenOther:
        if (Name == kSameSizeOtherLayout) return {kToneNew, 3000, ""};
        // The same samples, behind more header.
        if (Name == "its audio moved further in") return {kToneOld, IsMp3 ? 1541 : 1500, ""};
        if (Name == "rewritten as 24-bit")
          return {0, 0, File + (IsMp3 ? ": This is not a valid Audiofile." : ": 24-bit files can't be played in the play list.")};
        return {kToneNew, IsMp3 ? 1567 : 1500, ""};
      case TChangeKind::Cut:
        // Half of the bytes, the header's among them.
        if (Name == "cut half-way") return {kToneOld, IsMp3 ? 784 : Format.Name == Wav8Name ? 747 : 750, ""};
        return {0, 0, File + (IsMp3 ? ": This is not a valid Audiofile." : ": has no samples.")};
      case TChangeKind::Deleted: return {0, 0, File + ": is no longer there."};
    }
    return {};
  };
  // While the row plays: "" where it reads on.
  const auto WhilePlaying = [](const testsupport::TFileChange& Change, const std::string& File) -> std::string {
    return Change.Kind == TChangeKind::RewrittenOther ? File + ": changed while it was played." : "";
  };
  struct TCase {
    TMoment Moment;
    std::vector<TFileFormat> Formats;
    std::vector<std::string> Changes;  // empty: all
  };
  const std::vector<TCase> Cases = {
      // Before Start the list measures the file as an add does: every change of one format,
      // and those whose outcome the format decides for the others.
      {TMoment::BeforeStart, {Wav16}, {}},
      {TMoment::BeforeStart, {Wav8, Mp3}, {"rewritten in another layout", "rewritten as 24-bit", "cut to its header"}},
      // In its port since Start the row meets the look at its size and its reader's open:
      // every change of one format, and those whose reader's look the format decides.
      {TMoment::InAPortAtStart, {Wav16}, {}},
      {TMoment::InAPortAtStart, {Wav8, Mp3},
       {"a tag appended after its audio", "renamed over by another layout", "rewritten in its layout longer",
        "rewritten as 24-bit", "cut half-way", "cut to its header", "deleted"}},
      // While it plays the row's reader decides; the list's part is the rows after it.
      {TMoment::Playing, {Wav16, Wav8, Mp3}, {"touched", "renamed over by another layout", "rewritten in another layout"}},
      // After a run, and at a port's close, a row is met as before Start and in a port: one
      // change of each outcome.
      {TMoment::AfterARun, {Wav16},
       {"touched", "deleted", "rewritten in its layout shorter", "rewritten in its layout longer",
        "rewritten in another layout", "cut half-way"}},
      {TMoment::LoadedAtAClose, {Wav16},
       {"touched", "deleted", "rewritten in its layout shorter", "rewritten in its layout longer", "rewritten as 24-bit",
        "rewritten in another layout", "cut half-way"}},
  };
  Mix().Select("RadioGroup1", 0);  // "0 ms"
  for (const TCase& c : Cases)
    for (const TFileFormat& Format : c.Moment == GetParam() ? c.Formats : std::vector<TFileFormat>{})
      for (const testsupport::TFileChange& Ch : All) {
        if (!c.Changes.empty() && std::find(c.Changes.begin(), c.Changes.end(), Ch.Name) == c.Changes.end()) continue;
        if (Ch.Name == std::string(kSameSizeOtherLayout) && Format.Name != std::string(Wav16.Name)) continue;
        SCOPED_TRACE(std::string(MomentName(c.Moment)) + ", " + Format.Name + ", " + Ch.Name);
        const bool IsMp3 = std::string(Format.Extension) == ".mp3";
        // The row changed is row 2, or row 3 for a row loaded at row 1's close.
        const int Row = c.Moment == TMoment::LoadedAtAClose ? 2 : 1;
        const double Tones[] = {kToneA, Row == 1 ? kToneOld : kToneC, Row == 1 ? kToneC : kToneOld};
        const std::string File = std::string("x") + Format.Extension;
        const std::vector<std::string> Names{files_.Dir.File("a.wav"), files_.Dir.File(Row == 1 ? File : "b.wav"),
                                             files_.Dir.File(Row == 1 ? "c.wav" : File)};
        const std::string Name = Names[static_cast<std::size_t>(Row)];
        Mix().Click("Button1");
        for (int r = 0; r < 3; ++r)
          if (r != Row) WriteTone(Names[static_cast<std::size_t>(r)], kRow, Tones[r]);
        testsupport::WriteOriginal(Format, Name);
        Add(Names);
        ASSERT_EQ(3u, mix_->Entries().size());
        const bool Playing = c.Moment == TMoment::Playing;
        const TOutcome Outcome = Playing ? TOutcome{0, 0, WhilePlaying(Ch, File)} : Before(Ch, Format, File);
        const bool SatOut = !Playing && !Outcome.Box.empty();
        const std::size_t Shown = run_->Env().MessageBoxes.Shown().size();
        if (c.Moment == TMoment::AfterARun) {
          Mix().Click("btnStart");
          Play(Frame(3 * kRow + 2));
          ASSERT_FALSE(this->Playing());
        }
        if (!Outcome.Box.empty())
          run_->Env().MessageBoxes.Expect(Outcome.Box, [&] { EXPECT_TRUE(this->Playing()) << "the box waits for the list"; });
        if (c.Moment == TMoment::BeforeStart || c.Moment == TMoment::AfterARun) testsupport::MakeChange(Ch, Name, Format);
        played_.clear();
        counters_.clear();
        Mix().Click("btnStart");
        ASSERT_TRUE(this->Playing());
        Play(Frame(Playing || c.Moment == TMoment::LoadedAtAClose ? kRow + 0.4 : 0.4));
        if (c.Moment == TMoment::InAPortAtStart || c.Moment == TMoment::LoadedAtAClose || Playing)
          testsupport::MakeChange(Ch, Name, Format);
        Play(Frame(3 * kRow + 4));
        testsupport::RemoveBeside(Name);
        ASSERT_FALSE(this->Playing()) << "the list ended";
        // Each box expected showed, once; none is an error.
        run_->Env().MessageBoxes.VerifyDone();
        for (std::size_t b = Shown; b < run_->Env().MessageBoxes.Shown().size(); ++b)
          EXPECT_EQ(TMsgDlgType::mtWarning, run_->Env().MessageBoxes.Shown()[b].Request.Type);

        const std::vector<TMixEntry> List = mix_->Entries();
        const std::size_t First = FirstSound();
        ASSERT_LT(First, 2048u);
        const auto Middle = [&](int r) {
          const TMixEntry& e = List[static_cast<std::size_t>(r)];
          return (e.Start + e.Length / 2) / 1000.0;
        };
        // The changes' files are quieter than the list's own tones.
        const auto Sounds = [&](double At, double Tone) {
          return Level(played_, Tone, First + Frame(At) - 2048) > (Tone == kToneOld || Tone == kToneNew ? 4000 : 10000);
        };
        for (int r = 0; r < 3; ++r)
          if (r != Row) {
            EXPECT_TRUE(Sounds(Middle(r), Tones[r])) << "row " << r + 1 << " plays in its time";
          }
        if (!Playing && Outcome.Box.empty()) {
          EXPECT_TRUE(Sounds(Middle(Row), Outcome.Tone)) << "played as it is now";
          EXPECT_NEAR(Outcome.Length, List[static_cast<std::size_t>(Row)].Length, 2) << "its length anew";
        }
        // The row after a row that sat out follows at once: where the row before it ends, or a
        // moment after when it was found at its turn (as soon as the GUI thread met it: on a
        // busy machine a few hundred ms), never a row's length later, where the row that sat
        // out would have ended.
        if (SatOut && Row == 1) {
          const std::int64_t Ended = List[0].Start + List[0].Length;
          EXPECT_GE(List[2].Start, Ended);
          EXPECT_LT(List[2].Start, Ended + List[0].Length / 2) << "the next row at once";
        }
        const int Last = Row == 2 && SatOut ? 1 : 2;
        const std::int64_t End = List[static_cast<std::size_t>(Last)].Start + List[static_cast<std::size_t>(Last)].Length;
        // To the millisecond of a row met anew at its turn; a last row that sat out at its turn
        // is found a moment after the row before it ended, and the mix ends then.
        const double Ends = static_cast<double>(Frame(End / 1000.0) + run_->Main()->Chain().RenderLatency());
        const double Played = static_cast<double>(played_.size() / 2);
        if (Last == 1 && c.Moment == TMoment::LoadedAtAClose) {
          EXPECT_GE(Played, Ends - 2);
          EXPECT_LE(Played, Ends + Frame(0.25)) << "the list ends with its last row";
        } else {
          EXPECT_NEAR(Ends, Played, 50) << "the list ends with its last row";
        }
        int Peak = 0;
        for (const std::int16_t v : played_) Peak = std::max(Peak, std::abs(static_cast<int>(v)));
        // An MP3's decoded tone rings a little over its level.
        EXPECT_LE(Peak, 12000 * (IsMp3 ? 1.1 : 1.03)) << "nothing louder than the files";
        EXPECT_EQ("3 / " + std::to_string(Last + 1), counters_.back());
        run_->Env().Pump();
        mix_->TimerTimer();
        EXPECT_EQ(Last, mix_->PlayListBox->GetItemIndex()) << "the highlight names what played";
        EXPECT_EQ(3u, mix_->Entries().size()) << "a row that sat out stays in the list";
      }
}

INSTANTIATE_TEST_SUITE_P(BeforeStart, MixPlayListAtMoment, ::testing::Values(TMoment::BeforeStart));
INSTANTIATE_TEST_SUITE_P(AfterARun, MixPlayListAtMoment, ::testing::Values(TMoment::AfterARun));
INSTANTIATE_TEST_SUITE_P(InAPortAtStart, MixPlayListAtMoment, ::testing::Values(TMoment::InAPortAtStart));
INSTANTIATE_TEST_SUITE_P(LoadedAtAClose, MixPlayListAtMoment, ::testing::Values(TMoment::LoadedAtAClose));
INSTANTIATE_TEST_SUITE_P(Playing, MixPlayListAtMoment, ::testing::Values(TMoment::Playing));

namespace {

// Real Time Mode runs when the list starts: the list's Start closes the road that runs (the
// input stops) before it rewires the chain, and its one box about a row that sat out (the
// last, in no port yet) shows once the list plays.
TEST_F(MixPlayList, StartClosesTheRoadThatRunsAndShowsItsBoxOnceTheListPlays) {
  TForm1* m = run_->Main();
  Add({files_.A, files_.C, files_.B});
  run_->Driver().ClickMenu("FullDuplex1");
  ASSERT_TRUE(m->MMWaveIn1->IsStarted());
  fs::remove(files_.B);
  run_->Env().MessageBoxes.Expect("b | 22k mono.wav: is no longer there.", [&] {
    EXPECT_TRUE(Playing()) << "the list plays while the box shows";
    EXPECT_EQ(nullptr, m->MMWaveIn1->GetHandle()) << "real time's input closed";
    EXPECT_EQ(mix_->WaveMixer, m->MMRingBuffer1->GetInput());
  });
  Mix().Click("btnStart");
  run_->Env().MessageBoxes.VerifyDone();
  Play(Frame(11));
  EXPECT_FALSE(Playing()) << "the mix ended";
  EXPECT_NEAR(12000, Level(played_, kToneA, FirstSound() + Frame(2.0)), 1500);
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size());
}

// A Start whose chain can't start (the effect module's restart fails, once) plays nothing and
// says why in one box, with the row that sat out named in it; the list shows no run, and the
// next Start plays through the effect.
TEST_F(MixPlayList, AStartThatCannotStartTheChainSaysWhyOnceAndTheNextOnePlays) {
  TForm1* m = run_->Main();
  testsupport::TLoadedLibrary lib{FAKE_DSP_STREAM_PATH};
  TFakeDspCalls* calls = UseFakeEffect(*run_, lib, FAKE_DSP_STREAM_PATH);
  ASSERT_TRUE(calls);
  Add({files_.A, files_.B});
  const std::string kept = files_.Dir.File("b kept.wav");
  fs::rename(files_.B, kept);

  calls->FailClears = 1;
  run_->Env().MessageBoxes.Expect("b | 22k mono.wav: is no longer there.\n" + MixStartFailedText("Unable to restart Module"));
  Mix().Click("btnStart");
  run_->Env().MessageBoxes.VerifyDone();
  ASSERT_EQ(1u, run_->Env().MessageBoxes.Shown().size());
  EXPECT_EQ(TMsgDlgType::mtError, run_->Env().MessageBoxes.Shown().back().Request.Type);
  EXPECT_FALSE(Playing());
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_EQ("2", mix_->Label3->GetCaption()) << "no run";
  Play(Frame(1));
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size()) << "said once";
  EXPECT_EQ("2", mix_->Label3->GetCaption()) << "no run left behind";

  fs::rename(kept, files_.B);
  Mix().Click("btnStart");
  ASSERT_TRUE(Playing());
  const int processed = calls->Process;
  Play(Frame(11));
  EXPECT_FALSE(Playing()) << "the mix ended";
  EXPECT_GT(calls->Process, processed) << "through the effect";
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size());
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

// The window after a run of three rows whose second was rewritten as 24-bit while the first
// played: the second sat out, the third played at once, and the list shows it played last.
TEST_F(MixPlayList, TheWindowWithThreeRowsLooksRightAfterARunWhoseSecondRowSatOut) {
  Mix().Select("RadioGroup1", 0);  // "0 ms"
  Add({files_.A, files_.B, files_.C});
  Mix().Click("btnStart");
  Play(Frame(1));
  WriteTone24(files_.B, kSeconds, kToneB);
  run_->Env().MessageBoxes.Expect("b | 22k mono.wav: 24-bit files can't be played in the play list.");
  Play(Frame(12));
  run_->Env().MessageBoxes.VerifyDone();
  ASSERT_FALSE(Playing()) << "the list ended";
  run_->Env().Pump();
  mix_->TimerTimer();
  EXPECT_EQ("3 / 3", mix_->Label3->GetCaption());
  EXPECT_EQ(2, mix_->PlayListBox->GetItemIndex());
  const QImage picture = mix_->Widget()->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  const std::string name = OutputFolder() + "/mix_form.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(name)));
  std::printf("the play list window: %s\n", name.c_str());
}

}  // namespace
