// A file played through the audio file component and rendered by the trigger into a
// wave file sink, as the conversion and rendering tools do.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "support/temp_dir.h"

namespace {

using wavefixture::Bytes;

struct TRenderChain {
  TRenderChain(const std::string& Source, const std::string& Target) {
    File = new TMMAudioFile(Owner.get());
    File->SetFileName(Source);
    Trigger = new TMMTrigger(Owner.get());
    Trigger->SetInput(File);
    Trigger->SetBufferSize(4096);
    Trigger->OnStop = [this](TObject*) { ++Stops; };
    Sink = new TMMWaveFile(Owner.get());
    Sink->GetWave()->SetFileMustExist(false);
    Sink->GetWave()->SetFileName(Target);
    Sink->SetInput(Trigger);
  }
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  TMMAudioFile* File;
  TMMTrigger* Trigger;
  TMMWaveFile* Sink;
  std::atomic<int> Stops{0};
};

class FileRender : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWaveFileClass();
    wavefixture::WriteWav(Source, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(44100, 10000));
  }
  testsupport::TempDir Dir;
  std::string Source = Dir.File("source.wav");
  std::string Target = Dir.File("target.wav");
};

TEST_F(FileRender, TheTriggerWritesTheFileAsTheAudioFilePlaysIt) {
  TRenderChain C(Source, Target);
  C.Trigger->StartTrigger();
  PumpMainLoop(20000, [&] { return C.Stops > 0; });
  C.Trigger->CloseTrigger();
  EXPECT_FALSE(C.Sink->GetWriteFailed());
  const std::vector<std::int16_t> S = wavefixture::AsSamples16(wavefixture::DataOf(Target));
  ASSERT_EQ(S.size(), 44100u * 2);
  EXPECT_EQ(S[0], 0);
  EXPECT_EQ(S[22 * 2], 5000);
  EXPECT_EQ(S[44 * 2 + 1], 10000);
  EXPECT_EQ(S[44055 * 2], 10000);
}

std::atomic<std::int64_t> FreeBytes{0};
bool CountingFreeSpace(const std::string&, std::int64_t Bytes) { return FreeBytes.fetch_sub(Bytes) >= Bytes; }

TEST_F(FileRender, AFullDiskEndsTheRunThroughTheTriggersErrorPath) {
  std::mutex Lock;
  std::vector<std::string> Caught;
  SetApplicationExceptionHandler([&](std::exception_ptr E) {
    std::lock_guard<std::mutex> Guard(Lock);
    Caught.push_back(ExceptionText(E));
  });
  const auto Old = TMMCustomWaveFile::SetFreeSpaceCheck(&CountingFreeSpace);
  std::atomic<int> ErrorsEx{0};  // outlives the chain, whose run may still fail as it is freed
  TRenderChain C(Source, Target);
  C.Trigger->OnErrorEx = [&](TObject*, bool&) { ++ErrorsEx; };
  // Room for ten buffers with their margin.
  const std::int64_t PerBuffer = C.Sink->GetWave()->GetIOBufferSize() + 4096 + 10240;
  FreeBytes = 10 * PerBuffer;
  C.Trigger->StartTrigger();
  PumpMainLoop(20000, [&] {
    std::lock_guard<std::mutex> Guard(Lock);
    return !Caught.empty() && !C.Trigger->IsOpen();
  });
  TMMCustomWaveFile::SetFreeSpaceCheck(Old);
  SetApplicationExceptionHandler({});
  ASSERT_EQ(Caught.size(), 1u);
  EXPECT_EQ(Caught[0], "Error writing wave file");
  EXPECT_EQ(ErrorsEx, 1);
  EXPECT_TRUE(C.Sink->GetWriteFailed());
  // The file is complete with the ten buffers that fitted.
  EXPECT_EQ(wavefixture::DataOf(Target).size(), 10u * 4096);
}

}  // namespace
