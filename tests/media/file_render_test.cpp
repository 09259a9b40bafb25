// A file played through the audio file component and rendered by the trigger into a
// wave file sink, as the conversion and rendering tools do.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/audio_file.h"
#include "media/file_render_chain.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "support/caught_errors.h"
#include "support/temp_dir.h"

namespace {

using wavefixture::Bytes;

using TRenderChain = mediatest::TFileRenderChain<TMMAudioFile, TMMWaveFile>;
constexpr std::int32_t kBufferBytes = 4096;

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
  TRenderChain C(Source, Target, kBufferBytes);
  C.Run(20000);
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
  testsupport::TCaughtErrors Caught;  // outlives the chain, whose run may still fail as it is freed
  const auto Old = TMMCustomWaveFile::SetFreeSpaceCheck(&CountingFreeSpace);
  std::atomic<int> ErrorsEx{0};  // likewise
  TRenderChain C(Source, Target, kBufferBytes);
  C.Trigger->OnErrorEx = [&](TObject*, bool&) { ++ErrorsEx; };
  // Room for ten buffers with their margin.
  const std::int64_t PerBuffer = C.Sink->GetWave()->GetIOBufferSize() + 4096 + 10240;
  FreeBytes = 10 * PerBuffer;
  C.Trigger->StartTrigger();
  PumpMainLoop(20000, [&] { return Caught.Count() > 0 && !C.Trigger->IsOpen(); });
  TMMCustomWaveFile::SetFreeSpaceCheck(Old);
  ASSERT_EQ(Caught.Count(), 1u);
  EXPECT_EQ(Caught.Texts[0], "Error writing wave file");
  EXPECT_EQ(ErrorsEx, 1);
  EXPECT_TRUE(C.Sink->GetWriteFailed());
  // The file is complete with the ten buffers that fitted.
  EXPECT_EQ(wavefixture::DataOf(Target).size(), 10u * kBufferBytes);
}

}  // namespace
