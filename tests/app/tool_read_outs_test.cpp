// The read-outs of the converter and the normaliser show the file in hand: after a run that
// wrote its file, a source refused, a target dialog cancelled or a target that can't be
// written leave them as a fresh window shows them, not the run before's names, figures and
// gauge.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/target_names.h"
#include "app/support/tool_window.h"
#include "app/windows/convert_form.h"
#include "app/windows/normalize_form.h"
#include "media/file_refusal.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"

namespace {

using namespace apptest;
using ReadOuts = std::vector<std::string>;

std::string GaugeShows(const TGauge* Gauge) {
  return "gauge " + std::to_string(Gauge->GetProgress()) + "% \"" + Gauge->GetCaption() + "\"" +
         (Gauge->GetVisible() ? " shown" : " hidden");
}

ReadOuts ReadOutsOf(const TfConvert* W) {
  return {W->labSource->GetCaption(), W->labDec->GetCaption(), GaugeShows(W->Gauge)};
}

ReadOuts ReadOutsOf(const TfNormalize* W) {
  return {W->labSource->GetCaption(), W->labdest->GetCaption(), W->Label2->GetCaption(), W->LabGain->GetCaption(),
          GaugeShows(W->Gauge)};
}

// A 16-bit stereo WAV file of a quiet square, Frames long.
std::string WriteQuiet(const std::string& Name, std::size_t Frames) {
  wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(Frames, 4000));
  return Name;
}

// What the user does after the good run: the dialogs' answers and the boxes, then the click.
struct TAfter {
  using TDo = std::function<void(formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir)>;
  const char* Name;
  TDo Do;
};

// Runs a fresh window of the tool, a run that writes its file, then After; the read-outs
// must be the fresh window's again, and the good run's must not.
template <class TWindow>
void ExpectFreshReadOutsAfter(const char* Button, const char* GoodSource,
                              const std::function<void(formstest::FormsTestEnvironment&, const std::string&)>& AnswerGood,
                              const TAfter& After) {
  SCOPED_TRACE(After.Name);
  TToolWindow<TWindow> Tool;
  const ReadOuts Fresh = ReadOutsOf(Tool.Window());
  const std::string Source = WriteQuiet(Tool.File(GoodSource), 4410);
  Tool.Env().Dialogs.ExpectFile(std::vector<std::string>{Source});
  AnswerGood(Tool.Env(), Source);
  Tool.Driver().Click(Button);
  Tool.PumpUntil([&] { return !Tool.Window()->Running(); });
  EXPECT_NE(Fresh, ReadOutsOf(Tool.Window())) << "the good run shows itself";
  After.Do(Tool.Env(), Tool.Dir());
  Tool.Driver().Click(Button);
  Tool.PumpUntil([&] { return !Tool.Window()->Running(); });
  Tool.Env().Dialogs.VerifyDone();
  Tool.Env().MessageBoxes.VerifyDone();
  EXPECT_EQ(Fresh, ReadOutsOf(Tool.Window()));
  Tool.Grab("read-outs-" + Tool.Window()->ClassName());
}

TEST(ToolReadOuts, AfterARefusalOrACancelTheyAreAFreshWindows) {
  // What both tools meet alike: a next source taken, then its target dialog cancelled, or
  // answered with a name in a folder that is not there.
  const TAfter::TDo CancelTarget = [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
    Env.Dialogs.ExpectFile(std::vector<std::string>{WriteQuiet(Dir.File("next.wav"), 4410)});
    Env.Dialogs.ExpectFile(std::nullopt);
  };
  const TAfter::TDo TargetNowhere = [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
    const std::string Target = Dir.File("gone/next.wav");
    Env.Dialogs.ExpectFile(std::vector<std::string>{WriteQuiet(Dir.File("next.wav"), 4410)})
        .ExpectFile(std::vector<std::string>{Target});
    Env.MessageBoxes.Expect(Target + " was not written: the folder does not exist.");
  };
  const auto Convert = [](formstest::FormsTestEnvironment& Env, const std::string& Source) {
    Env.Dialogs.ExpectFile(std::vector<std::string>{ReplaceExtension(Source, ".out.wav")});
  };
  const TAfter ConvertCases[] = {
      {"convert: the target dialog cancelled", CancelTarget},
      {"convert: a source without samples refused",
       [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
         const std::string Empty = Dir.File("empty.wav");
         wavefixture::WriteWav(Empty, riffbytes::Pcm(16, 2, 44100), riffbytes::Bytes{});
         Env.Dialogs.ExpectFile(std::vector<std::string>{Empty});
         Env.MessageBoxes.Expect(FileRefusalText(Empty, kNoSamplesReason));
       }},
      {"convert: the source chosen as its own target",
       [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
         const std::string Next = WriteQuiet(Dir.File("next.wav"), 4410);
         Env.Dialogs.ExpectFile(std::vector<std::string>{Next}).ExpectFile(std::vector<std::string>{Next});
         Env.MessageBoxes.Expect("The file " + Next + " is already there.\n\nReplace it?", mrYes)
             .Expect(kTargetIsSourceText);
       }},
      {"convert: a target in a folder that is not there", TargetNowhere},
  };
  for (const TAfter& C : ConvertCases) ExpectFreshReadOutsAfter<TfConvert>("btnConvert", "song.wav", Convert, C);

  const auto Normalize = [](formstest::FormsTestEnvironment& Env, const std::string& Source) {
    Env.Dialogs.ExpectFile(std::vector<std::string>{ReplaceExtension(Source, ".norm.wav")});
  };
  const TAfter NormalizeCases[] = {
      {"normalize: a 24-bit file refused",
       [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
         const std::string Deep = Dir.File("deep.wav");
         wavefixture::WriteWav(Deep, riffbytes::Pcm(24, 1, 44100), riffbytes::Bytes(30, 7));
         Env.Dialogs.ExpectFile(std::vector<std::string>{Deep});
         Env.MessageBoxes.Expect("deep.wav: 24-bit files can't be normalized.");
       }},
      {"normalize: a silent file refused once scanned",
       [](formstest::FormsTestEnvironment& Env, const testsupport::TempDir& Dir) {
         const std::string Silent = Dir.File("silent.wav");
         wavefixture::WriteWav(Silent, riffbytes::Pcm(16, 2, 44100), riffbytes::Bytes(4000, 0));
         Env.Dialogs.ExpectFile(std::vector<std::string>{Silent});
         Env.MessageBoxes.Expect("silent.wav: is silent: there is nothing to normalize.");
       }},
      {"normalize: the target dialog cancelled", CancelTarget},
      {"normalize: a target in a folder that is not there", TargetNowhere},
  };
  for (const TAfter& C : NormalizeCases)
    ExpectFreshReadOutsAfter<TfNormalize>("btnFile", "take.wav", Normalize, C);
}

}  // namespace
