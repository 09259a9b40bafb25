// The batch restoration's judgement of a source changed while it is encoded: a change that
// leaves its audio as the file source reads it writes the target as without it; one that
// puts the audio in another layout is not written, in the loop's words.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/batch_restoration.h"
#include "app/support/program_fixture.h"
#include "engine/trigger.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "support/kept_times.h"
#include "support/layout_keeping_changes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RestorationOfAChangedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.LinkLibrary(BLADEENC_PATH);
    RegisterWaveFileClass();
    In = Dir.Path() / "in";
    Out = Dir.Path() / "out";
    fs::create_directories(In);
    fs::create_directories(Out);
    Chain = MakeRestorationChain(Owner.get());
    Loop = std::make_unique<TBatchRestoration>(Chain);
    Loop->OnError = [this](const std::string& Text) { Errors.push_back(Text); };
    // Paced, so the change comes while the file is pulled.
    Chain.Trigger->SetInterval(20);
  }
  void TearDown() override {
    Loop.reset();
    Chain.Trigger->CloseTrigger();
  }

  // Restores a fresh a.wav, Change made to it at its first progress; the target's bytes
  // (none when it was not written).
  riffbytes::Bytes Restore(const std::function<void(const std::string& Source)>& Change) {
    const TRestoreSource Source{In.string() + "/", "a.wav", false};
    const std::string Target = (Out / "a_EQ.Mp3").string();
    fs::remove(Target);
    fs::remove(testsupport::LinkBeside(Source.Path()));
    fs::remove(Source.Path());
    wavefixture::WriteWav(Source.Path(), riffbytes::Pcm(16, 2, 44100),
                          wavefixture::Samples16(mp3test::Sine(44100, 2, 3.0, 500)));
    Errors.clear();
    bool Changed = false;
    Loop->OnProgress = [&](int) {
      if (Changed || !Change) return;
      Changed = true;
      Change(Source.Path());
    };
    Loop->Start({Source}, 0, Out.string());
    PumpMainLoop(120000, [this] { return !Loop->Running(); });
    EXPECT_FALSE(Loop->Running());
    EXPECT_TRUE(Changed || !Change) << "the change came while the file was encoded";
    return fs::exists(Target) ? riffbytes::ReadFile(Target) : riffbytes::Bytes{};
  }

  apptest::TProgramFolders folders_{false};
  testsupport::TempDir Dir;
  fs::path In, Out;
  TComponentPtr<TComponent> Owner{new TComponent(nullptr)};
  TRestorationChain Chain;
  std::unique_ptr<TBatchRestoration> Loop;
  std::vector<std::string> Errors;
};

TEST_F(RestorationOfAChangedSource, AChangeAroundItsAudioWritesTheTargetAsWithoutIt) {
  const riffbytes::Bytes Unchanged = Restore(nullptr);
  ASSERT_FALSE(Unchanged.empty());
  for (const testsupport::TLayoutKeepingChange& Change : testsupport::LayoutKeepingChanges()) {
    SCOPED_TRACE(Change.Name);
    const riffbytes::Bytes Written = Restore([&](const std::string& Source) { testsupport::MakeChange(Change, Source); });
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    EXPECT_TRUE(Unchanged == Written) << "the target as without the change";
  }
}

TEST_F(RestorationOfAChangedSource, ARewriteInAnotherLayoutIsNotWritten) {
  const riffbytes::Bytes Written = Restore([](const std::string& Source) {
    testsupport::ChangeKeepingTimes(Source, [&] { wavefixture::RewriteAsEightBitInPlace(Source); });
  });
  EXPECT_TRUE(Written.empty());
  EXPECT_EQ(Errors, std::vector<std::string>{NotRestoredText((Out / "a_EQ.Mp3").string(),
                                                             In.string() + "/a.wav changed while it was read")});
}

}  // namespace
