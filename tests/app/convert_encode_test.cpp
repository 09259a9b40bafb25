// The two converter windows driven as a user drives them: an MP3 decoded into a WAV file
// holding the decoder's PCM, and a WAV file encoded into a decodable MP3 beside it at the
// bit rate of the list; what each refuses, and a run cancelled half-way.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/windows/convert_form.h"
#include "app/windows/encode_form.h"
#include "app/windows/normalize_form.h"
#include "app/program_windows.h"
#include "app/logic/stored_settings.h"
#include "app/support/tool_window.h"
#include "app/logic/target_names.h"
#include "engine/chain_fixtures.h"
#include "media/file_size_limit.h"
#include "media/mpeg_file.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/timer.h"
#include "support/file_changes.h"
#include "support/kept_times.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;
using Bytes = riffbytes::Bytes;

// The PCM the MPEG decoder gives for a file (an MP3 stream or a WAV file holding one).
Bytes DecoderPcm(const std::string& Name) {
  auto Owner = chaintest::MakeOwner();
  auto* File = new TMMMPEGFile(Owner.get());
  File->SetFileName(Name);
  File->Open();
  File->Start();
  Bytes Pcm;
  chaintest::TTestBuffer Buffer(8192);
  bool More = true;
  for (int Pulls = 0; More && Pulls < 100000 && chaintest::PullInto(File, Buffer, More); ++Pulls)
    Pcm.insert(Pcm.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
  File->Close();
  return Pcm;
}

std::vector<std::int16_t> Stereo16(const Bytes& Pcm) { return wavefixture::AsSamples16(Pcm); }

// The names in Folder, sorted.
std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// How a run of a tool can end short, and what it then says after the target's name.
struct TShortRun {
  const char* Name;
  // Before the run, while it runs (right after its start), and the reason given.
  std::function<void()> Before, During;
  std::string Reason;
  // A file system that lets no file grow beyond a few KiB while the run goes.
  bool FullDisk = false;
};

// A tool window whose program folder holds the MPEG decoder and the encoder library.
template <class TWindow>
class ToolWithCodecs : public ::testing::Test {
 protected:
  ToolWithCodecs() {
    tool_.Folders().LinkLibrary(DOREZE32_PATH);
    tool_.Folders().LinkLibrary(BLADEENC_PATH);
  }
  TWindow* W() const { return tool_.Window(); }
  formstest::FormsTestEnvironment& Env() { return tool_.Env(); }

  // A 16-bit stereo WAV file of a 1 kHz sine.
  std::string WriteTone(const std::string& Name, std::uint32_t Rate, double Seconds) {
    const std::string Path = tool_.File(Name);
    const std::vector<std::int16_t> Pcm = mp3test::Sine(Rate, 2, Seconds);
    wavefixture::WriteWav(Path, riffbytes::Pcm(16, 2, Rate), wavefixture::Samples16(Pcm));
    return Path;
  }

  // Runs Start (a click that starts the tool's run on Target, whose earlier file the user
  // lets it replace) under Cell and checks that the earlier file is byte for byte as it was,
  // that nothing else is left in the folder, and that one message named the target.
  void ExpectEndsShort(const TShortRun& Cell, const std::string& Target, const std::function<void()>& Start,
                       const std::function<bool()>& Idle, const std::vector<std::string>& Files) {
    SCOPED_TRACE(Cell.Name);
    const Bytes Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    riffbytes::WriteFile(Target, Earlier);
    if (Cell.Before) Cell.Before();
    Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes);
    Env().MessageBoxes.Expect(Target + " was not written: " + Cell.Reason + ".");
    {
      std::optional<filelimit::TFileSizeLimit> Limit;
      if (Cell.FullDisk) Limit.emplace(4096);
      Start();
      if (Cell.During) Cell.During();
      tool_.PumpUntil(Idle);
    }
    Env().MessageBoxes.VerifyDone();
    EXPECT_EQ(Earlier, riffbytes::ReadFile(Target));
    EXPECT_EQ(Files, FilesIn(tool_.Dir().Path().string()));
  }

  TToolWindow<TWindow> tool_;
};

// --- MP3 to WAV ---------------------------------------------------------------------------

// 0.6 s of a stereo sine at 44.1 kHz as an MP3 with its Info frame, as the program's
// encoders write it.
void WriteToneMp3(const std::string& Path) {
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  BE_CONFIG Config = mp3test::ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128);
  Config.format.extended.bWriteVBRHeader = -1;
  HBE_STREAM Stream = 0;
  mp3test::WriteFile(Path, mp3test::EncodeAll(Enc, Config, mp3test::Sine(44100, 2, 0.6), Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.WriteInfoTag(Stream, Path.c_str()));
}

using ConvertWindow = ToolWithCodecs<TfConvert>;

TEST_F(ConvertWindow, AnMp3BecomesAWavFileHoldingTheDecodersPcm) {
  const std::string Source = tool_.File("tone.mp3");
  WriteToneMp3(Source);
  // The user types a name without an extension.
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{tool_.File("out")});
  tool_.Driver().Click("btnConvert");
  EXPECT_FALSE(W()->btnConvert->GetEnabled()) << "running";
  tool_.PumpUntil([this] { return !W()->Running(); });

  const auto& Requests = Env().Dialogs.FileRequests();
  ASSERT_EQ(2u, Requests.size());
  EXPECT_EQ(TFileDialogKind::fdSave, Requests[1].Kind);
  EXPECT_EQ("wav", Requests[1].DefaultExt);
  EXPECT_EQ("tone.wav", Requests[1].FileName);
  EXPECT_EQ(tool_.Dir().Path().string(), Requests[1].InitialDir);

  const std::string Target = tool_.File("out.wav");
  ASSERT_TRUE(fs::exists(Target));
  const Bytes Decoded = DecoderPcm(Source);
  ASSERT_GT(Decoded.size(), 44100u * 4 / 2);
  EXPECT_EQ(Decoded, wavefixture::DataOf(Target)) << "the decoder's PCM, sample for sample";
  EXPECT_EQ(mp3test::Sine(44100, 2, 0.6).size() * 2, Decoded.size()) << "the music's own length, no codec delay";
  EXPECT_EQ("tone.mp3", W()->labSource->GetCaption());
  EXPECT_EQ("out.wav", W()->labDec->GetCaption());
  EXPECT_EQ(100, W()->Gauge->GetProgress());
  EXPECT_TRUE(W()->btnConvert->GetEnabled());
  tool_.Grab("convert-window");
}

// The same MP3 converted again, as a user converts it to a second name: the second file
// holds the whole audio too, not what the first run left of the source.
TEST_F(ConvertWindow, TheSameMp3ConvertedTwiceGivesTheWholeAudioBothTimes) {
  const std::string Source = tool_.File("song.mp3");
  WriteToneMp3(Source);
  const Bytes Decoded = DecoderPcm(Source);
  ASSERT_GT(Decoded.size(), 44100u * 4 / 2);
  for (const char* Name : {"a.wav", "b.wav"}) {
    SCOPED_TRACE(Name);
    Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{tool_.File(Name)});
    tool_.Driver().Click("btnConvert");
    tool_.PumpUntil([this] { return !W()->Running(); });
    EXPECT_EQ(Decoded, wavefixture::DataOf(tool_.File(Name))) << "the whole audio, sample for sample";
  }
}

TEST_F(ConvertWindow, TheSourceAsTargetIsRefusedAndAWavFileIsCopiedAsItIs) {
  const std::string Source = WriteTone("a.wav", 22050, 0.2);
  const Bytes Before = riffbytes::ReadFile(Source);
  Env().MessageBoxes.Expect("The file " + Source + " is already there.\n\nReplace it?", mrYes).Expect(kTargetIsSourceText);
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Source});
  tool_.Driver().Click("btnConvert");
  EXPECT_TRUE(W()->btnConvert->GetEnabled()) << "nothing started";
  EXPECT_EQ(Before, riffbytes::ReadFile(Source));
  EXPECT_EQ("", W()->labDec->GetCaption());

  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{tool_.File("b.wav")});
  tool_.Driver().Click("btnConvert");
  tool_.PumpUntil([this] { return !W()->Running(); });
  EXPECT_EQ(wavefixture::DataOf(Source), wavefixture::DataOf(tool_.File("b.wav")));
}

// --- WAV to MP3 ---------------------------------------------------------------------------

class EncodeWindow : public ToolWithCodecs<TfEncode> {
 protected:
  bool Idle() const { return W()->btnEncode->GetEnabled(); }

  void Encode(const std::string& Source) {
    Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
    // A target already there is replaced only on the user's yes.
    const std::string Target = ReplaceExtension(Source, ".Mp3");
    if (fs::exists(Target) && !ResolvesToSource(Source, Target))
      Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes);
    tool_.Driver().Click("btnEncode");
    tool_.PumpUntil([this] { return Idle(); });
  }

  // The layer-3 frames in the data chunk of an encoded file.
  std::vector<mp3test::FrameInfo> Frames(const std::string& Name) {
    return mp3test::ParseFrames(wavefixture::DataOf(Name));
  }
};

TEST_F(EncodeWindow, Take1WavBecomesADecodableTake1Mp3BesideIt) {
  EXPECT_EQ("128", W()->cbBitRate->GetText()) << "the first showing's item";
  const std::string Source = WriteTone("take1.wav", 44100, 0.5);
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  tool_.Driver().Click("btnEncode");
  EXPECT_FALSE(W()->btnEncode->GetEnabled());
  EXPECT_TRUE(W()->btnCancel->GetEnabled());
  EXPECT_TRUE(Env().Clock.IsRunning(W()->Timer));
  tool_.PumpUntil([this] { return Idle(); });

  const std::string Target = tool_.File("take1.Mp3");
  ASSERT_TRUE(fs::exists(Target));
  const auto Encoded = Frames(Target);
  ASSERT_FALSE(Encoded.empty());
  for (const auto& F : Encoded) {
    EXPECT_EQ(128, F.Kbps);
    EXPECT_EQ(44100u, F.Rate);
    EXPECT_TRUE(F.Original);
    EXPECT_FALSE(F.Private);
  }
  const std::vector<std::int16_t> Decoded = Stereo16(DecoderPcm(Target));
  ASSERT_GT(Decoded.size() / 2, 22050u / 2);
  const double Tone = ToneAmplitude(Stereo16(wavefixture::DataOf(Source)), 1000, 4410, 8192);
  EXPECT_NEAR(Tone, ToneAmplitude(Decoded, 1000, 4410, 8192), Tone / 10) << "the tone comes back";

  const auto KiB = [](const std::string& Name) { return std::to_string(fs::file_size(Name) / 1024); };
  EXPECT_EQ("take1.wav   " + KiB(Source) + " kb", W()->labSource->GetCaption());
  EXPECT_EQ("take1.Mp3   " + KiB(Target) + " kb", W()->labDec->GetCaption());
  EXPECT_EQ("take1.wav", W()->edName->GetText());
  EXPECT_FALSE(W()->btnCancel->GetEnabled());
  EXPECT_FALSE(Env().Clock.IsRunning(W()->Timer)) << "the timer stops with the run";
  EXPECT_EQ(100, W()->Gauge->GetProgress()) << "a finished file shows full";
  EXPECT_EQ("Convert Wave file:", W()->Label2->GetCaption()) << "beside the wave file read";
  EXPECT_EQ("Mp3 File:", W()->Label3->GetCaption()) << "beside the MP3 file written";
  EXPECT_EQ(tool_.Dir().Path().string(), ReadEncoderString(storekey::Mp3Encode, ""));
  EXPECT_EQ(5, ReadEncoderInteger(storekey::Mp3EncodeBitRate, -1));

  const auto& Requests = Env().Dialogs.FileRequests();
  ASSERT_EQ(1u, Requests.size());
  EXPECT_EQ("Open Wave File", Requests[0].Title);
  tool_.Grab("encode-window");
  // The next run starts in the folder of the last source.
  Encode(Source);
  EXPECT_EQ(tool_.Dir().Path().string(), Env().Dialogs.FileRequests().back().InitialDir);
}

TEST_F(EncodeWindow, EveryItemOfTheBitRateListEncodesAtItsRateAndIsKept) {
  const std::string Source = WriteTone("short.wav", 44100, 0.1);
  const std::string Target = tool_.File("short.Mp3");
  tool_.Driver().SetChecked("rgPrivat", true);
  for (int Item = 0; Item < W()->cbBitRate->Items().Count(); ++Item) {
    const std::string Text = W()->cbBitRate->Items().ToVector()[static_cast<std::size_t>(Item)];
    SCOPED_TRACE(Text);
    tool_.Driver().Select("cbBitRate", Item);
    Encode(Source);
    const auto Encoded = Frames(Target);
    ASSERT_FALSE(Encoded.empty());
    EXPECT_EQ(std::stoi(Text), Encoded.front().Kbps);
    EXPECT_TRUE(Encoded.front().Private);
    EXPECT_FALSE(Encoded.front().Original);
    EXPECT_EQ(Item, ReadEncoderInteger(storekey::Mp3EncodeBitRate, -1));
  }
  // Showing the window again takes the stored item; one out of the list gives "128".
  for (const auto& [Stored, Shown] : {std::pair{9, "64"}, {99, "128"}, {-1, "128"}}) {
    WriteEncoderInteger(storekey::Mp3EncodeBitRate, Stored);
    W()->Close();
    W()->Show();
    EXPECT_EQ(Shown, W()->cbBitRate->GetText()) << Stored;
  }
}

TEST_F(EncodeWindow, AnInputTheEncoderCannotTakeAndASourceThatWouldBeItsOwnTargetAreRefused) {
  const std::string Low = WriteTone("low.wav", 22050, 0.1);
  Env().MessageBoxes.Expect("low.wav: 22050 Hz: only 32000, 44100 and 48000 Hz can be encoded.");
  Encode(Low);
  EXPECT_FALSE(fs::exists(tool_.File("low.Mp3")));
  EXPECT_FALSE(W()->btnCancel->GetEnabled());
  EXPECT_FALSE(Env().Clock.IsRunning(W()->Timer));

  // A WAV file named like the target it would get.
  const std::string Named = WriteTone("song.Mp3", 44100, 0.1);
  const Bytes Before = riffbytes::ReadFile(Named);
  Env().MessageBoxes.Expect(kTargetIsSourceText);
  Encode(Named);
  EXPECT_EQ(Before, riffbytes::ReadFile(Named));
}

// A folder at the target's name is nothing to replace: the encoding is refused at once,
// without the question a file there would bring.
TEST_F(EncodeWindow, AFolderAtTheTargetsNameIsRefusedWithoutAQuestion) {
  const std::string Source = WriteTone("x.wav", 44100, 0.2);
  const std::string Target = tool_.File("x.Mp3");
  fs::create_directory(Target);
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  Env().MessageBoxes.Expect(Target + " was not written: a folder has that name.");
  tool_.Driver().Click("btnEncode");
  tool_.PumpUntil([this] { return Idle(); });
  Env().MessageBoxes.VerifyDone();
  EXPECT_TRUE(fs::is_directory(Target));
  EXPECT_EQ((std::vector<std::string>{"x.Mp3", "x.wav"}), FilesIn(tool_.Dir().Path().string()));
}

TEST_F(EncodeWindow, CancelStopsTheRunHalfWayAndLeavesNoFile) {
  const std::string Source = WriteTone("long.wav", 44100, 8);
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  tool_.Driver().Click("btnEncode");
  ASSERT_TRUE(W()->btnCancel->GetEnabled());
  Env().Advance(500);
  EXPECT_LT(W()->Gauge->GetProgress(), 100);
  const std::string Target = tool_.File("long.Mp3");
  Env().MessageBoxes.Expect(Target + " was not written: the encoding was stopped before the end of the file.");
  tool_.Driver().Click("btnCancel");
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(W()->btnCancel->GetEnabled());
  EXPECT_FALSE(Env().Clock.IsRunning(W()->Timer));
  EXPECT_EQ(0, W()->Gauge->GetProgress());
  Env().Advance(1000);
  EXPECT_EQ(0, W()->Gauge->GetProgress()) << "no timer after the run";

  // What was encoded up to the cancel is no file of the user's: nothing is left.
  EXPECT_EQ(std::vector<std::string>{"long.wav"}, FilesIn(tool_.Dir().Path().string()));
  EXPECT_EQ("", W()->labDec->GetCaption());
}

TEST(EncodeProgress, APercentOfNoSizeIsNought) {
  EXPECT_EQ(0, EncodedPercent(1000, 0));
  EXPECT_EQ(50, EncodedPercent(500, 1000));
  EXPECT_EQ(100, EncodedPercent(1200, 1000));
  EXPECT_EQ(mmblade::TMMBitrates::br320, BitrateOfItem(0));
  EXPECT_EQ(mmblade::TMMBitrates::br32, BitrateOfItem(13));
}

}  // namespace

namespace {

TEST(ToolWindows, TheWavAndMp3MenuShowsEachTool) {
  apptest::TProgramFolders folders;
  apptest::TProgramRun run;
  run.Start();
  const TProgramWindows& w = run.Windows();
  const std::pair<const char*, TForm*> tools[] = {
      {"ConvertMp3toWave1", w.fConvert}, {"ConvertWavetoMp31", w.fEncode}, {"NormalizeWaveFile1", w.fNormalize}};
  for (const auto& [menu, window] : tools) {
    EXPECT_FALSE(window->Showing()) << menu;
    run.Driver().ClickMenu(menu);
    EXPECT_TRUE(window->Showing()) << menu;
  }
}

TEST_F(EncodeWindow, ARunThatEndsShortLeavesTheMp3ThatWasThereAsItWas) {
  const std::string Source = WriteTone("x.wav", 44100, 6);
  const std::string Target = tool_.File("x.Mp3");
  const std::string Blade = tool_.Folders().ProgramFolder() + "/bladeenc.so";
  const std::string Stopped = "the encoding was stopped before the end of the file";
  const std::vector<TShortRun> Cells = {
      {"library missing",
       [&] {
         fs::remove(Blade);
         mmblade::BladeEncoder().Unload();
       },
       nullptr,
       "Unable to load Blade Encoder DLL\n\rYou can download the BladeEncoder at:\n\r" + tool_.Folders().ProgramFolder() +
           "/bladeenc.so"},
      {"full disk", nullptr, nullptr, "the file is too large for the disk", true},
      {"cancel", nullptr, [this] { tool_.Driver().Click("btnCancel"); }, Stopped},
      {"window closed", nullptr, [this] { W()->Close(); }, Stopped},
      {"source truncated", nullptr, [&] { fs::resize_file(Source, fs::file_size(Source) / 10); },
       Source + " changed while it was read"},
      {"other samples written over the source's in place, its times put back", nullptr,
       [&] { testsupport::ChangeKeepingTimes(Source, [&] { wavefixture::RewriteSamplesInPlace(Source); }); },
       Source + " changed while it was read"},
      {"source rewritten in place as 8-bit at the same length", nullptr,
       [&] { wavefixture::RewriteAsEightBitInPlace(Source); }, Source + " changed while it was read"},
      {"source rewritten in place as 8-bit at the same length, its times put back", nullptr,
       [&] { testsupport::ChangeKeepingTimes(Source, [&] { wavefixture::RewriteAsEightBitInPlace(Source); }); },
       Source + " changed while it was read"},
  };
  for (const TShortRun& Cell : Cells) {
    WriteTone("x.wav", 44100, 6);
    ExpectEndsShort(
        Cell, Target,
        [&] {
          Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
          tool_.Driver().Click("btnEncode");
        },
        [this] { return Idle(); }, {"x.Mp3", "x.wav"});
    if (!fs::exists(Blade)) tool_.Folders().LinkLibrary(BLADEENC_PATH);
    W()->Show();
  }
  // Kept at the question: nothing runs.
  WriteTone("x.wav", 44100, 6);
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrNo);
  tool_.Driver().Click("btnEncode");
  EXPECT_TRUE(Idle());
  EXPECT_EQ(TMsgDlgBtn::mbNo, Env().MessageBoxes.Shown().back().Request.DefaultButton) << "keeping is the default";
  EXPECT_EQ((Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}), riffbytes::ReadFile(Target));
  // The program ends mid-run.
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes);
  tool_.Driver().Click("btnEncode");
  Env().MessageBoxes.Expect(Target + " was not written: " + Stopped + ".");
  W()->Free();
  EXPECT_EQ((Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}), riffbytes::ReadFile(Target));
  EXPECT_EQ((std::vector<std::string>{"x.Mp3", "x.wav"}), FilesIn(tool_.Dir().Path().string()));
}

// A change of the source that leaves what its reader reads as it was (around its audio, or to
// the name: a rename over it, a delete), made while it is encoded, writes the MP3 byte for byte
// as a run without it, and shows no box.
TEST_F(EncodeWindow, ASourceChangedOnlyAroundItsAudioIsEncodedAsWithoutTheChange) {
  const std::string Target = tool_.File("x.Mp3");
  const auto Run = [&](const testsupport::TFileChange* Change) {
    fs::remove(Target);
    const std::string Source = WriteTone("x.wav", 44100, 6);
    Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
    tool_.Driver().Click("btnEncode");
    ASSERT_FALSE(Idle());
    if (Change) testsupport::MakeChange(*Change, Source);
    tool_.PumpUntil([this] { return Idle(); });
    testsupport::RemoveBeside(Source);
  };
  Run(nullptr);
  const Bytes Unchanged = riffbytes::ReadFile(Target);
  ASSERT_FALSE(Unchanged.empty());
  for (const testsupport::TFileChange& Change : testsupport::ReadKeepingChanges()) {
    SCOPED_TRACE(Change.Name);
    Run(&Change);
    Env().MessageBoxes.VerifyDone();
    EXPECT_TRUE(Unchanged == riffbytes::ReadFile(Target)) << "the target as without the change";
  }
}

TEST_F(ConvertWindow, ARunThatEndsShortLeavesTheWavThatWasThereAsItWas) {
  const std::string Source = tool_.File("x.mp3");
  const auto WriteSource = [&] {
    mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
    HBE_STREAM Stream = 0;
    mp3test::WriteFile(Source, mp3test::EncodeAll(Enc, mp3test::ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128),
                                                  mp3test::Sine(44100, 2, 8), Stream));
    EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  };
  const std::string Target = tool_.File("x.wav");
  const std::string Stopped = "the conversion was stopped before the end of the file";
  const std::vector<TShortRun> Cells = {
      {"full disk", nullptr, nullptr, "the file is too large for the disk", true},
      {"window closed", nullptr, [this] { W()->Close(); }, Stopped},
      {"source truncated", nullptr, [&] { fs::resize_file(Source, fs::file_size(Source) / 10); },
       Source + " changed while it was read"},
  };
  for (const TShortRun& Cell : Cells) {
    WriteSource();
    ExpectEndsShort(
        Cell, Target,
        [&] {
          Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Target});
          tool_.Driver().Click("btnConvert");
        },
        [this] { return !W()->Running(); }, {"x.mp3", "x.wav"});
    W()->Show();
  }
  // The program ends mid-run.
  WriteSource();
  Env().Dialogs.ExpectFile(std::vector<std::string>{Source}).ExpectFile(std::vector<std::string>{Target});
  Env().MessageBoxes.Expect("The file " + Target + " is already there.\n\nReplace it?", mrYes);
  tool_.Driver().Click("btnConvert");
  Env().MessageBoxes.Expect(Target + " was not written: " + Stopped + ".");
  W()->Free();
  EXPECT_EQ((Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}), riffbytes::ReadFile(Target));
  EXPECT_EQ((std::vector<std::string>{"x.mp3", "x.wav"}), FilesIn(tool_.Dir().Path().string()));
}

}  // namespace
