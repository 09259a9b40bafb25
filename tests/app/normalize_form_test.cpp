// The normalise window driven as a user drives it: a 16-bit and an 8-bit file scaled to
// full scale on a worker while the window waits disabled, and every file it refuses or
// leaves alone, each without a target left behind.
#include "app/windows/normalize_form.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/support/tool_window.h"
#include "app/logic/target_names.h"
#include "media/file_size_limit.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "media/wave_object.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "support/file_changes.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using Bytes = riffbytes::Bytes;

// N / D rounded to the nearest whole number, ties to the even one, in whole numbers only.
std::int64_t RoundHalfEven(std::int64_t N, std::int64_t D) {
  std::int64_t Q = N / D, R = N % D;
  if (R < 0) --Q, R += D;
  if (2 * R > D || (2 * R == D && Q % 2 != 0)) ++Q;
  return Q;
}

// Pattern repeated over Count samples.
template <class T>
std::vector<T> Repeat(const std::vector<T>& Pattern, std::size_t Count) {
  std::vector<T> V(Count);
  for (std::size_t I = 0; I < Count; ++I) V[I] = Pattern[I % Pattern.size()];
  return V;
}

class NormalizeWindow : public ::testing::Test {
 protected:
  TfNormalize* W() const { return tool_.Window(); }
  formstest::FormsTestEnvironment& Env() { return tool_.Env(); }

  std::string Write16(const std::string& Name, std::uint16_t Channels, const std::vector<std::int16_t>& Samples) {
    const std::string Path = tool_.File(Name);
    wavefixture::WriteWav(Path, riffbytes::Pcm(16, Channels, 44100), wavefixture::Samples16(Samples));
    return Path;
  }

  // Loads Source and, when Target is given, answers the target dialog with it (nullopt: the
  // user cancels it); runs until the window is done.
  void Normalize(const std::string& Source, std::optional<std::optional<std::string>> Target = std::nullopt) {
    Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
    if (Target) {
      if (*Target)
        Env().Dialogs.ExpectFile(std::vector<std::string>{**Target});
      else
        Env().Dialogs.ExpectFile(std::nullopt);
    }
    tool_.Driver().Click("btnFile");
    tool_.PumpUntil([this] { return !W()->Running(); });
  }

  // The files of the test's folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(tool_.Dir().Path())) Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  TToolWindow<TfNormalize> tool_;
};

TEST_F(NormalizeWindow, ASixteenBitFileWithPeak16384IsScaledOnAWorkerRoundingHalfToEven) {
  // Every sample of the pattern, among them the two that land half-way (±8192 gives
  // ±16383.5), over blocks of several reads.
  const std::vector<std::int16_t> Pattern = {-16384, 16384, 8192, -8192, 1, -1, 3, 12345, -12345, 0, 16383, -5461};
  const std::vector<std::int16_t> In = Repeat(Pattern, 6000);
  const std::string Source = Write16("take 1.wav", 2, In);
  const std::string Target = tool_.File("norm_take 1.wav");

  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Target});
  tool_.Driver().Click("btnFile");
  // The scan runs on the worker: the window waits disabled, the gauge shown.
  EXPECT_TRUE(W()->Running());
  EXPECT_FALSE(W()->GetEnabled());
  EXPECT_TRUE(W()->Gauge->GetVisible());
  EXPECT_EQ(TCursor::crHourGlass, Env().Cursor.History.back());
  tool_.PumpUntil([this] { return !W()->Running(); });

  EXPECT_TRUE(W()->GetEnabled());
  EXPECT_EQ(TCursor::crDefault, Env().Cursor.History.back());
  // The right channel's peak comes before the left's of the same size.
  EXPECT_EQ("16384", W()->Label2->GetCaption());
  EXPECT_EQ("+6.02 dB", W()->LabGain->GetCaption());
  EXPECT_EQ("take 1.wav", W()->labSource->GetCaption());
  EXPECT_EQ("norm_take 1.wav", W()->labdest->GetCaption());
  EXPECT_EQ("Normalize...", W()->Gauge->GetCaption());
  EXPECT_EQ(100, W()->Gauge->GetProgress());

  const auto& Requests = Env().Dialogs.FileRequests();
  ASSERT_EQ(2u, Requests.size());
  EXPECT_EQ(TFileDialogKind::fdOpen, Requests[0].Kind);
  EXPECT_EQ(TFileDialogKind::fdSave, Requests[1].Kind);
  EXPECT_EQ("Save Normalized File as", Requests[1].Title);
  EXPECT_EQ("norm_take 1.wav", Requests[1].FileName);
  EXPECT_EQ(tool_.Dir().Path().string(), Requests[1].InitialDir);

  const std::vector<std::int16_t> Out = wavefixture::AsSamples16(wavefixture::DataOf(Target));
  ASSERT_EQ(In.size(), Out.size());
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const std::int64_t Expected = std::clamp<std::int64_t>(RoundHalfEven(In[I] * 32767LL, 16384), -32768, 32767);
    EXPECT_EQ(Expected, Out[I]) << "sample " << In[I];
  }
  EXPECT_EQ(16384, Out[2]);
  EXPECT_EQ(-16384, Out[3]);
  EXPECT_EQ(Repeat(std::vector<std::int16_t>(Out.begin(), Out.begin() + 12), Out.size()), Out) << "every block alike";

  TMMWave Written;
  Written.SetFileName(Target);
  const WAVEFORMATEX* F = Written.GetWaveFormat();
  ASSERT_NE(nullptr, F);
  EXPECT_EQ(1, F->wFormatTag);
  EXPECT_EQ(2, F->nChannels);
  EXPECT_EQ(44100u, F->nSamplesPerSec);
  EXPECT_EQ(16, F->wBitsPerSample);
  EXPECT_EQ(wavefixture::Samples16(In), wavefixture::DataOf(Source)) << "the source is untouched";

  tool_.Grab("normalize-window");
}

TEST_F(NormalizeWindow, AnEightBitFileIsMeasuredAndScaledAroundItsCentre) {
  // Peak 64 below the centre: the gain is 127/64.
  const std::vector<std::uint8_t> In = {64, 192, 128, 160, 96, 130, 129, 127};
  const std::string Source = tool_.File("eight.wav");
  wavefixture::WriteWav(Source, riffbytes::Pcm(8, 1, 8000), Bytes(In.begin(), In.end()));
  const std::string Target = tool_.File("norm_eight.wav");
  Normalize(Source, Target);

  EXPECT_EQ("-64", W()->Label2->GetCaption());
  EXPECT_EQ("+5.95 dB", W()->LabGain->GetCaption());
  const Bytes Out = wavefixture::DataOf(Target);
  ASSERT_EQ(In.size(), Out.size());
  for (std::size_t I = 0; I < In.size(); ++I)
    EXPECT_EQ(RoundHalfEven((In[I] - 128) * 127, 64) + 128, Out[I]) << "sample " << int(In[I]);
  EXPECT_EQ((Bytes{1, 255, 128, 192, 64, 132, 130, 126}), Out);
}

struct TLeftAlone {
  const char* Name;
  riffbytes::Format Format;
  Bytes Data;
  const char* Box;  // the message shown, or nullptr
};

TEST_F(NormalizeWindow, FilesItCannotOrNeedNotScaleAreLeftAloneWithTheirReason) {
  auto S16 = [](std::vector<std::int16_t> V) { return wavefixture::Samples16(V); };
  riffbytes::Format ALaw = riffbytes::Pcm(8, 1, 8000);
  ALaw.tag = 6;
  const std::vector<TLeftAlone> Cases = {
      {"a-law", ALaw, Bytes(64, 0x55), "source 0.wav: A-law files can't be normalized."},
      {"24-bit", riffbytes::Pcm(24, 1, 44100), Bytes(30, 7), "source 1.wav: 24-bit files can't be normalized."},
      {"16-bit silence", riffbytes::Pcm(16, 2, 44100), Bytes(4000, 0),
       "source 2.wav: is silent: there is nothing to normalize."},
      {"8-bit silence", riffbytes::Pcm(8, 1, 8000), Bytes(5000, 128),
       "source 3.wav: is silent: there is nothing to normalize."},
      {"reaches 32767", riffbytes::Pcm(16, 1, 44100), S16({5, 32767, -3}), nullptr},
      {"reaches -32768", riffbytes::Pcm(16, 1, 44100), S16({5, -32768, -3}), nullptr},
      {"8-bit reaches 0", riffbytes::Pcm(8, 1, 8000), Bytes{128, 0, 140}, nullptr},
      {"8-bit reaches 255", riffbytes::Pcm(8, 1, 8000), Bytes{128, 255, 140}, nullptr},
  };
  for (std::size_t I = 0; I < Cases.size(); ++I) {
    const TLeftAlone& C = Cases[I];
    SCOPED_TRACE(C.Name);
    const std::string Source = tool_.File("source " + std::to_string(I) + ".wav");
    wavefixture::WriteWav(Source, C.Format, C.Data);
    if (C.Box) Env().MessageBoxes.Expect(C.Box);
    const std::size_t Asked = Env().Dialogs.FileRequests().size();
    Normalize(Source);
    EXPECT_EQ(Asked + 1, Env().Dialogs.FileRequests().size()) << "no target is asked for";
    EXPECT_EQ(I + 1, Files().size()) << "no target";
    EXPECT_EQ(C.Data, wavefixture::DataOf(Source));
    EXPECT_TRUE(W()->GetEnabled());
    EXPECT_EQ("", W()->LabGain->GetCaption());
  }
}

// Refused files in the shapes other tools write them: a 24-bit WAVE_FORMAT_EXTENSIBLE
// file, A-law and float with a fact chunk. The good file after each is normalised.
TEST_F(NormalizeWindow, AGoodFileIsNormalizedRightAfterARefusedOne) {
  using riffbytes::Bytes;
  auto Fmt = [](std::uint16_t Tag, std::uint16_t Bits, std::uint16_t Align, const Bytes& Extra) {
    riffbytes::Format F{Tag, 1, 44100, 44100u * Align, Align, Bits};
    return riffbytes::Chunk("fmt ", riffbytes::FmtBody(F, &Extra));
  };
  Bytes Extensible;
  riffbytes::Put16(Extensible, 24);  // valid bits
  riffbytes::Put32(Extensible, 4);   // channel mask: front centre
  // The PCM sub-format GUID.
  for (std::uint8_t B : {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    Extensible.push_back(B);
  Bytes Fact;
  riffbytes::Put32(Fact, 300);
  struct TRefused {
    const char* Name;
    Bytes Body;
    const char* Box;
  };
  const TRefused Refused[] = {
      {"extensible.wav", riffbytes::Cat({Fmt(0xFFFE, 24, 3, Extensible), riffbytes::Chunk("data", Bytes(900, 9))}),
       "extensible.wav: 24-bit files can't be normalized."},
      {"alaw.wav", riffbytes::Cat({Fmt(6, 8, 1, {}), riffbytes::Chunk("fact", Fact), riffbytes::Chunk("data", Bytes(300, 0x55))}),
       "alaw.wav: A-law files can't be normalized."},
      {"float.wav", riffbytes::Cat({Fmt(3, 32, 4, {}), riffbytes::Chunk("fact", Fact), riffbytes::Chunk("data", Bytes(1200, 0))}),
       "float.wav: 32-bit float files can't be normalized."},
  };
  const std::vector<std::int16_t> In = Repeat<std::int16_t>({1000, -2000, 300}, 3000);
  const std::string Good = Write16("good.wav", 1, In);
  for (const TRefused& R : Refused) {
    const std::string Name = R.Name;
    SCOPED_TRACE(Name);
    riffbytes::WriteFile(tool_.File(Name), riffbytes::Riff("WAVE", R.Body));
    Env().MessageBoxes.Expect(R.Box);
    Normalize(tool_.File(Name));
    const std::string Target = tool_.File("norm_after_" + Name);
    Normalize(Good, Target);
    EXPECT_EQ(In.size(), wavefixture::AsSamples16(wavefixture::DataOf(Target)).size());
    EXPECT_EQ(-32767, wavefixture::AsSamples16(wavefixture::DataOf(Target))[1]);
  }
}

TEST_F(NormalizeWindow, ACancelledTargetSkipsTheSecondPassAndTheSourceAsTargetIsRefused) {
  const std::vector<std::int16_t> In = Repeat<std::int16_t>({1000, -2000, 300}, 3000);
  const std::string Source = Write16("take.wav", 1, In);

  Normalize(Source, std::optional<std::string>{});
  EXPECT_EQ("", W()->LabGain->GetCaption()) << "no file in hand after the cancel";
  EXPECT_EQ("Scanning...", W()->Gauge->GetCaption()) << "no second pass";
  EXPECT_EQ(std::vector<std::string>{"take.wav"}, Files());
  EXPECT_TRUE(W()->GetEnabled());

  // The source chosen as the target, by its own name and through a link to it.
  fs::create_symlink(Source, tool_.File("link.wav"));
  for (const std::string& Target : {Source, tool_.File("link.wav")}) {
    SCOPED_TRACE(Target);
    Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes).Expect(kTargetIsSourceText);
    Normalize(Source, Target);
    EXPECT_EQ(wavefixture::Samples16(In), wavefixture::DataOf(Source)) << "the source is kept";
    EXPECT_EQ("", W()->labdest->GetCaption());
    EXPECT_EQ("Scanning...", W()->Gauge->GetCaption());
  }
  EXPECT_EQ((std::vector<std::string>{"link.wav", "take.wav"}), Files());

  // The window closes with its Close button.
  tool_.Driver().Click("Button1");
  EXPECT_FALSE(W()->Showing());
}

TEST_F(NormalizeWindow, TheWindowStaysWhileItRunsAndGoingAwayMidCopyLeavesNoTargetBehind) {
  const std::vector<std::int16_t> In = Repeat<std::int16_t>({1000, -2000, 300, 7}, 44100 * 2 * 10);
  const std::string Source = Write16("long.wav", 2, In);
  const std::string Target = tool_.File("norm_long.wav");
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Target});
  tool_.Driver().Click("btnFile");
  // The target is named as the copy starts.
  while (W()->labdest->GetCaption().empty()) {
    Env().Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(W()->Running());
  EXPECT_FALSE(W()->CloseQuery()) << "no close while a pass runs";
  // The program ends with the copy half done.
  Env().MessageBoxes.Expect(Target + " was not written: the normalizing was stopped before the end of the file.");
  W()->Free();
  EXPECT_EQ(std::vector<std::string>{"long.wav"}, Files());
  EXPECT_EQ(wavefixture::Samples16(In), wavefixture::DataOf(Source));
}

// A copy that can't be completed, or whose source changes under it, leaves the file that
// was at the target as it was, and nothing else.
TEST_F(NormalizeWindow, ACopyThatEndsShortLeavesTheFileThatWasThereAsItWas) {
  const std::vector<std::int16_t> In = Repeat<std::int16_t>({1000, -2000, 300, 7}, 44100 * 2 * 10);
  const std::string Target = tool_.File("norm_long.wav");
  const Bytes Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  for (const bool FullDisk : {true, false}) {
    SCOPED_TRACE(FullDisk ? "full disk" : "source truncated");
    const std::string Source = Write16("long.wav", 2, In);
    riffbytes::WriteFile(Target, Earlier);
    Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes);
    Env().MessageBoxes.Expect(Target + " was not written: " +
                              (FullDisk ? std::string("the file is too large for the disk")
                                        : Source + " changed while it was read") +
                              ".");
    {
      std::optional<filelimit::TFileSizeLimit> Limit;
      if (FullDisk) Limit.emplace(4096);
      Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Target});
      tool_.Driver().Click("btnFile");
      while (W()->labdest->GetCaption().empty()) {
        Env().Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!FullDisk) fs::resize_file(Source, fs::file_size(Source) / 10);
      tool_.PumpUntil([this] { return !W()->Running(); });
    }
    Env().MessageBoxes.VerifyDone();
    EXPECT_EQ(Earlier, riffbytes::ReadFile(Target));
    EXPECT_EQ((std::vector<std::string>{"long.wav", "norm_long.wav"}), Files());
  }
}


// The two passes read one version of their source, at each moment a change can meet them:
// during the scan, while the replace question shows between the passes, and during the copy
// (the changes of the scan and the copy made on the worker between two reads, a quarter into
// the pass). A change of the bytes read is refused once in the words of the other renders,
// nothing written and the user's file kept; met during the scan, before a target is asked.
// A change of the file's facts, of bytes
// around its audio, or of its name (a rename over it, a delete: the source stays open)
// writes the bytes a run without it writes.
TEST_F(NormalizeWindow, BothPassesReadOneVersionOfTheSource) {
  const testsupport::TFileFormat Format = testsupport::Wav16Stereo(2.0);
  const std::string Source = tool_.File("x.wav");
  const std::string Target = tool_.File("norm_x.wav");
  const std::string Question = "The file " + Target + " is already there.\n\nReplace it?";
  const Bytes Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  enum class TMoment { None, Scan, Question, Copy };
  using TPass = TfNormalize::TPass;
  // Runs the normaliser on a fresh source over the earlier target, with Change at At; Box is
  // the one box after the question (empty: none), and the scan's box means no target is asked.
  const auto Run = [&](const std::function<void()>& Change, TMoment At, const std::string& Box) {
    testsupport::RemoveBeside(Source);
    fs::remove(Source);
    testsupport::WriteOriginal(Format, Source);
    riffbytes::WriteFile(Target, Earlier);
    const bool RefusedAtScan = At == TMoment::Scan && !Box.empty();
    // Written on the worker, read once it has been joined.
    bool Made = false;
    W()->OnPassProgress = [&](TPass Pass, int Percent) {
      const TPass During = At == TMoment::Scan ? TPass::Scan : At == TMoment::Copy ? TPass::Write : TPass::None;
      if (Made || Pass != During || Percent < 25) return;
      Made = true;
      Change();
    };
    std::function<void()> WhileAsked = [] {};
    if (At == TMoment::Question) WhileAsked = [&] { Made = true; Change(); };
    if (!RefusedAtScan) Env().MessageBoxes.Expect(Question, WhileAsked, mrYes);
    if (!Box.empty()) Env().MessageBoxes.Expect(Box);
    Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
    if (!RefusedAtScan) Env().Dialogs.ExpectFile(std::vector<std::string>{Target});
    tool_.Driver().Click("btnFile");
    tool_.PumpUntil([this] { return !W()->Running(); });
    W()->OnPassProgress = nullptr;
    EXPECT_EQ(At != TMoment::None, Made) << "the change was made at its moment";
    Env().MessageBoxes.VerifyDone();
    Env().Dialogs.VerifyDone();
    EXPECT_TRUE(W()->GetEnabled());
  };
  Run(nullptr, TMoment::None, "");
  const Bytes Unchanged = riffbytes::ReadFile(Target);
  ASSERT_NE(Earlier, Unchanged);
  const std::vector<std::pair<const char*, bool>> Changes = {
      {"its mode changed", false},
      {"touched", false},
      {"a tag appended after its audio", false},
      {"renamed over by another layout", false},
      {"deleted", false},
      {"rewritten in its layout at its length, its date put back", true},
      {"rewritten in another layout", true},
      {"cut half-way", true}};
  const std::pair<TMoment, const char*> Moments[] = {{TMoment::Scan, "during the scan"},
                                                      {TMoment::Question, "while the replace question shows"},
                                                      {TMoment::Copy, "during the copy"}};
  for (const auto& [Name, Refused] : Changes) {
    const auto All = testsupport::FileChanges();
    const auto Change = std::find_if(All.begin(), All.end(), [&](const auto& C) { return C.Name == std::string(Name); });
    ASSERT_NE(Change, All.end()) << Name;
    for (const auto& [At, MomentName] : Moments) {
      SCOPED_TRACE(std::string(Name) + ", " + MomentName);
      const std::string Box = Refused ? Target + " was not written: " + Source + " changed while it was read." : "";
      Run([&, C = *Change] { testsupport::MakeChange(C, Source, Format); }, At, Box);
      if (Refused)
        EXPECT_EQ(Earlier, riffbytes::ReadFile(Target)) << "the user's file kept";
      else
        EXPECT_TRUE(Unchanged == riffbytes::ReadFile(Target)) << "the bytes of a run without the change";
      for (const std::string& File : Files())
        EXPECT_TRUE(File == "x.wav" || File == "norm_x.wav") << File << " left behind";
    }
  }
}

}  // namespace
