// Every kind of file the tests make, handed to each tool that reads one as a user hands it:
// the normaliser, the converter, the encoder and the play list. Each cell either gives the
// right audio, or shows one box that names the file and says why, before any target is
// asked for and with nothing written. No cell may hang: every wait is bounded by the
// tool window's guard.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/program_fixture.h"
#include "app/support/tool_window.h"
#include "app/windows/convert_form.h"
#include "app/windows/encode_form.h"
#include "app/windows/mix_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/player_form.h"
#include "app/windows/main_form.h"
#include "media/audio_file.h"
#include "media/file_kinds.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_text.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using filekinds::Bytes;

// The kinds a road refuses, with the reason that follows the file's name in its box.
using TRefusals = std::map<std::string, std::string>;

// Refusals with the reasons every road gives besides its own: for the names that are no
// readable file, the files with no samples, and the headers too short for their tag (whose
// reason, BrokenHeader, is the road's reader's own text).
TRefusals WithUnusable(TRefusals Refusals, const std::string& BrokenHeader) {
  Refusals.insert({{"folder", "is a folder."},
                   {"pipe", "is not a file but a pipe or a device."},
                   {"link to nothing", "is a link to nothing."},
                   {"unreadable", "can't be read: permission denied."},
                   {"no samples", "has no samples."},
                   {"A-law without samples", "has no samples."},
                   {"no data chunk", "has no samples."},
                   {"extensible fmt without its extra bytes", BrokenHeader},
                   {"extensible fmt cut after two extra bytes", BrokenHeader},
                   {"IMA ADPCM fmt without its extra bytes", BrokenHeader}});
  return Refusals;
}

// The kinds neither the play list nor the player can play: those of a depth they can't
// play, with its words (Depth gives the reason for them), and three channels.
TRefusals Unplayable(const std::function<std::string(const std::string&)>& Depth, const std::string& Channels) {
  TRefusals Refusals{{"three channels", "three channels: only mono and stereo can be played" + Channels}};
  for (const auto& [Kind, Words] : std::map<std::string, std::string>{
           {"24-bit", "24-bit"}, {"32-bit", "32-bit"}, {"float", "32-bit float"}, {"extensible float", "32-bit float"}})
    Refusals[Kind] = Depth(Words);
  return Refusals;
}

std::vector<std::string> FilesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The fmt chunk's tag, channels, rate and bits of a WAV file.
struct TFmt {
  std::uint16_t Tag, Channels;
  std::uint32_t Rate;
  std::uint16_t Bits;
};
TFmt FmtOf(const std::string& Name) {
  const Bytes F = wavefixture::ChunkOf(Name, "fmt ");
  auto U16 = [&](std::size_t At) { return static_cast<std::uint16_t>(F[At] | (F[At + 1] << 8)); };
  return {U16(0), U16(2), wavefixture::Le32At(F, 4), U16(14)};
}

// Runs every kind through a tool. For a refused kind Start runs with the file's name as
// the open dialog's answer: the one box must come, no other dialog be asked and the file's
// folder keep only the file. For a taken one Taken runs (it answers the dialogs itself,
// writes the target into the folder and checks the audio).
template <class TWindow>
void EveryKind(TToolWindow<TWindow>& Tool, const TRefusals& Refusals, const std::function<void()>& Start,
               const std::function<bool()>& Idle,
               const std::function<void(const filekinds::TFileKind&, const std::string&, const fs::path&)>& Taken) {
  int Cell = 0;
  for (const filekinds::TFileKind& Kind : filekinds::Kinds()) {
    SCOPED_TRACE(Kind.Name);
    const fs::path Folder = Tool.File("cell " + std::to_string(Cell++));
    fs::create_directory(Folder);
    const std::string Path = (Folder / (std::string(Kind.Name) + ".wav")).string();
    if (!Kind.Make(Path)) continue;
    const auto It = Refusals.find(Kind.Name);
    if (It == Refusals.end()) {
      Taken(Kind, Path, Folder);
    } else {
      const std::size_t Asked = Tool.Env().Dialogs.FileRequests().size();
      Tool.Env().MessageBoxes.Expect(std::string(Kind.Name) + ".wav: " + It->second);
      Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Path});
      Start();
      Tool.PumpUntil(Idle);
      EXPECT_EQ(Asked + 1, Tool.Env().Dialogs.FileRequests().size()) << "no target is asked for";
      EXPECT_EQ(std::vector<std::string>{fs::path(Path).filename().string()}, FilesIn(Folder)) << "nothing written";
    }
    Tool.Env().MessageBoxes.VerifyDone();
  }
}

// Interleaved centred samples of PCM of Bits bits: 8-bit ones around 128, others signed.
std::vector<std::int64_t> Samples(const Bytes& Pcm, int Bits) {
  std::vector<std::int64_t> S;
  const int Width = Bits / 8;
  for (std::size_t I = 0; I + Width <= Pcm.size(); I += Width) {
    if (Bits == 8) {
      S.push_back(Pcm[I] - 128);
      continue;
    }
    std::int64_t V = 0;
    for (int B = Width - 1; B >= 0; --B) V = (V << 8) | Pcm[I + B];
    const std::int64_t Sign = std::int64_t{1} << (Bits - 1);
    S.push_back((V ^ Sign) - Sign);
  }
  return S;
}

// --- The normaliser -------------------------------------------------------------------------

TEST(FileRoads, TheNormaliserScalesEveryPcmFileOfItsDepthsAndRefusesTheRestByName) {
  TToolWindow<TfNormalize> Tool;
  TfNormalize* W = Tool.Window();
  const TRefusals Refusals = WithUnusable({
      {"24-bit", "24-bit files can't be normalized."},
      {"32-bit", "32-bit files can't be normalized."},
      {"float", "32-bit float files can't be normalized."},
      {"extensible float", "32-bit float files can't be normalized."},
      {"A-law", "A-law files can't be normalized."},
      {"mu-law", "mu-law files can't be normalized."},
      {"IMA ADPCM", "ADPCM files can't be normalized."},
  }, "Invalid wave file...");
  EveryKind(
      Tool, Refusals, [&] { Tool.Driver().Click("btnFile"); }, [W] { return !W->Running(); },
      [&](const filekinds::TFileKind& Kind, const std::string& Path, const fs::path& Folder) {
        const std::string Target = (Folder / "norm.wav").string();
        Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Path}).ExpectFile(std::vector<std::string>{Target});
        Tool.Driver().Click("btnFile");
        Tool.PumpUntil([W] { return !W->Running(); });
        ASSERT_TRUE(fs::exists(Target));
        // Every sample times full scale over the peak's magnitude, rounded half to even.
        const int Bits = Kind.Reference.Bits;
        const std::vector<std::int64_t> In = Samples(Kind.Reference.Pcm, Bits);
        std::int64_t Peak = 0;
        for (std::int64_t S : In) Peak = std::max(Peak, std::abs(S));
        const long double Full = Bits == 8 ? 127 : 32767;
        std::vector<std::int64_t> Expected;
        for (std::int64_t S : In)
          Expected.push_back(static_cast<std::int64_t>(
              std::clamp(std::nearbyint(S * (Full / Peak)), Bits == 8 ? -128.0L : -32768.0L, Bits == 8 ? 127.0L : 32767.0L)));
        EXPECT_TRUE(Expected == Samples(wavefixture::DataOf(Target), Bits)) << "the whole file, scaled";
      });
}

// --- The converter ----------------------------------------------------------------------------

TEST(FileRoads, TheConverterWritesEveryFileItCanReadWholeAndRefusesTheRestBeforeAskingForATarget) {
  TToolWindow<TfConvert> Tool;
  Tool.Folders().LinkLibrary(DOREZE32_PATH);
  TfConvert* W = Tool.Window();
  const TRefusals Refusals = WithUnusable({}, "This is not a valid Audiofile.");
  EveryKind(
      Tool, Refusals, [&] { Tool.Driver().Click("btnConvert"); }, [W] { return !W->Running(); },
      [&](const filekinds::TFileKind& Kind, const std::string& Path, const fs::path& Folder) {
        const std::string Target = (Folder / "out.wav").string();
        Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Path}).ExpectFile(std::vector<std::string>{Target});
        Tool.Driver().Click("btnConvert");
        Tool.PumpUntil([W] { return !W->Running(); });
        ASSERT_TRUE(fs::exists(Target));
        const TFmt F = FmtOf(Target);
        const filekinds::TReference& R = Kind.Reference;
        EXPECT_EQ(R.Tag, F.Tag);
        EXPECT_EQ(R.Channels, F.Channels);
        EXPECT_EQ(R.Rate, F.Rate);
        EXPECT_EQ(R.Bits, F.Bits);
        EXPECT_TRUE(R.Pcm == wavefixture::DataOf(Target)) << "the reference decode, sample for sample";
      });
}

// --- The encoder ------------------------------------------------------------------------------

TEST(FileRoads, TheEncoderEncodesEveryMonoOrStereoSixteenBitFileWholeAndRefusesTheRestBeforeAsking) {
  TToolWindow<TfEncode> Tool;
  Tool.Folders().LinkLibrary(BLADEENC_PATH);
  TfEncode* W = Tool.Window();
  const std::string OnlySixteen = ": only 16-bit PCM files can be encoded.";
  const TRefusals Refusals = WithUnusable({
      {"8-bit", "8-bit" + OnlySixteen},
      {"24-bit", "24-bit" + OnlySixteen},
      {"32-bit", "32-bit" + OnlySixteen},
      {"float", "32-bit float" + OnlySixteen},
      {"extensible float", "32-bit float" + OnlySixteen},
      {"three channels", "three channels: only mono and stereo can be encoded."},
      {"A-law", "A-law" + OnlySixteen},
      {"mu-law", "mu-law" + OnlySixteen},
      {"IMA ADPCM", "ADPCM" + OnlySixteen},
  }, "Invalid wave file...");
  EveryKind(
      Tool, Refusals, [&] { Tool.Driver().Click("btnEncode"); }, [W] { return W->btnEncode->GetEnabled(); },
      [&](const filekinds::TFileKind& Kind, const std::string& Path, const fs::path&) {
        Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Path});
        Tool.Driver().Click("btnEncode");
        Tool.PumpUntil([W] { return W->btnEncode->GetEnabled(); });
        const std::string Target = fs::path(Path).replace_extension(".Mp3").string();
        ASSERT_TRUE(fs::exists(Target));
        // The input's frames, and the encoder's delay and padding: at most four frames more.
        const std::size_t Input = Kind.Reference.Pcm.size() / (2 * Kind.Reference.Channels);
        const std::size_t Frames = mp3test::ParseFrames(wavefixture::DataOf(Target)).size() * 1152;
        EXPECT_GE(Frames, Input);
        EXPECT_LE(Frames, Input + 4 * 1152);
        EXPECT_EQ(Frames, wavefixture::Le32At(wavefixture::ChunkOf(Target, "fact"), 0)) << "the fact chunk";
      });
}

// --- The play list ----------------------------------------------------------------------------

TEST(FileRoads, ThePlayListTakesEveryFileItCanPlayAndNamesEachOneItLeavesOutInOneBox) {
  TProgramFolders Folders;
  std::unique_ptr<TProgramRun> Run = StartOnSilentOutput();
  Run->Driver().ClickMenu("MixList");
  TfMix* Mix = Run->Windows().fMix;
  const TRefusals Refusals = WithUnusable(
      Unplayable([](const std::string& Depth) { return Depth + " files can't be played in the play list."; },
                 " in the play list."),
      "This is not a valid Audiofile.");
  testsupport::TempDir Dir;
  std::vector<std::string> Names;
  std::vector<std::string> Boxed;
  std::vector<std::pair<std::string, std::int32_t>> Listed;
  for (const filekinds::TFileKind& Kind : filekinds::Kinds()) {
    const std::string Path = Dir.File(std::string(Kind.Name) + ".wav");
    if (!Kind.Make(Path)) continue;
    Names.push_back(Path);
    if (const auto It = Refusals.find(Kind.Name); It != Refusals.end()) {
      Boxed.push_back(std::string(Kind.Name) + ".wav: " + It->second);
    } else {
      const filekinds::TReference& R = Kind.Reference;
      const std::size_t Frames = R.Pcm.size() / (R.Bits / 8 * R.Channels);
      Listed.emplace_back(Path, static_cast<std::int32_t>(std::lround(Frames * 1000.0 / R.Rate)));
    }
  }
  std::string Box;
  for (const std::string& Line : Boxed) Box += (Box.empty() ? "" : "\n") + Line;
  // One selection of them all: the files left out are named in one box, each on its line.
  Run->Env().MessageBoxes.Expect(Box);
  Run->Env().Dialogs.ExpectFile(Names);
  formstest::FormDriver(Mix).Click("btnFile");
  Run->Env().MessageBoxes.VerifyDone();
  const std::vector<TMixEntry> Entries = Mix->Entries();
  ASSERT_EQ(Listed.size(), Entries.size());
  for (std::size_t I = 0; I < Listed.size(); ++I) {
    EXPECT_EQ(Listed[I].first, Entries[I].FileName);
    EXPECT_EQ(Listed[I].second, Entries[I].Length) << Listed[I].first;
  }
  EXPECT_EQ(std::to_string(Listed.size()), Mix->Label3->GetCaption()) << "the files in the list";
}

// --- The player -------------------------------------------------------------------------------

// The player takes what the play list takes, each file whole, and refuses the rest at load
// in one box with the file's name and the reason, holding no file then.
TEST(FileRoads, ThePlayerTakesWhatThePlayListTakesAndNamesEachFileItRefuses) {
  TProgramFolders Folders;
  std::unique_ptr<TProgramRun> Run = StartOnSilentOutput();
  TFrmWavFile* Player = Run->Windows().FrmWavFile;
  Player->Show();
  const TRefusals Refusals = WithUnusable(
      Unplayable([](const std::string& Depth) { return Depth + ": only 8-bit and 16-bit PCM can be played."; }, "."),
      "This is not a valid Audiofile.");
  testsupport::TempDir Dir;
  for (const filekinds::TFileKind& Kind : filekinds::Kinds()) {
    SCOPED_TRACE(Kind.Name);
    const std::string Path = Dir.File(std::string(Kind.Name) + ".wav");
    if (!Kind.Make(Path)) continue;
    const auto It = Refusals.find(Kind.Name);
    if (It != Refusals.end()) Run->Env().MessageBoxes.Expect(std::string(Kind.Name) + ".wav: " + It->second);
    Run->Env().Dialogs.ExpectFile(std::vector<std::string>{Path});
    formstest::FormDriver(Player).Click("btn_eject");
    Run->Env().MessageBoxes.VerifyDone();
    TMMAudioFile* Source = Run->Main()->WavFilePlay;
    if (It != Refusals.end()) {
      EXPECT_TRUE(Source->IsEmpty());
      EXPECT_EQ(kNoFileText, Player->Label34->GetCaption());
      continue;
    }
    EXPECT_EQ(Path, Player->CurrentFile());
    const filekinds::TReference& R = Kind.Reference;
    const std::size_t Frames = R.Pcm.size() / (R.Bits / 8 * R.Channels);
    EXPECT_EQ(std::lround(Frames * 1000.0 / R.Rate), Source->GetLength()) << "the whole file";
  }
}

}  // namespace
