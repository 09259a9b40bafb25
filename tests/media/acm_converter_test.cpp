/*
 * Tests the ACM and PCM converters, and the audio file's own decoding, against a direct conversion
 * of the same bytes. Rendering tests play a WAV through file, converter, trigger and a wave-file
 * sink. They then compare the written data with a one-block conversion of what the file plays.
 * Pull tests read from a fake source through odd 999-byte buffers, and a push test feeds 3000-byte
 * pieces to a capture sink. Format tests switch the manager's reported presence with
 * SetAcmPresence and reset it after each case.
 */
#include "media/acm_converter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "engine/conversion_fixture.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "platform/win/messages.h"
#include "support/temp_dir.h"

namespace {

using convtest::Bytes;
using convtest::Codec;
using convtest::ConvertDirect;
using convtest::Pcm;
using convtest::Tone;
using convtest::Wfx;

// A WAV file whose fmt chunk is the format record as it stands.
void WriteWave(const std::string& Name, const Bytes& Format, const Bytes& Data) {
  using namespace riffbytes;
  // The fmt chunk takes Format byte for byte, so a codec record keeps its extra bytes after the
  // PCM fields.
  WriteFile(Name, Riff("WAVE", Cat({Chunk("fmt ", Format), Chunk("data", Data)})));
}

// Reads a started audio file in 4096-byte buffers until one is empty; with UpToLast only
// up to the buffer that says no more follows, where a converter pulling it stops.
Bytes ReadStream(TMMAudioFile* File, bool UpToLast) {
  Bytes All;
  Bytes Buffer(4096);
  bool More = true;
  // The cap of 100000 pulls ends the loop even if ReadBuffer never returns 0.
  for (int Pulls = 0; Pulls < 100000; ++Pulls) {
    const std::int64_t N = File->ReadBuffer(Buffer.data(), 4096, More);
    // An empty read ends the stream in both modes, and only the N bytes actually read are kept.
    if (N == 0) break;
    All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
    // Without UpToLast, reading goes on past the buffer marked last, so trailing data such as the
    // closing silence is included.
    if (UpToLast && !More) break;
  }
  return All;
}

// What an audio file plays of Name, as a converter pulling from it takes it.
Bytes PlayedBy(const std::string& Name) {
  // Runs the file by itself in the order open, start, read, stop, close, with the same 4096-byte
  // buffers ReadStream uses.
  auto Owner = chaintest::MakeOwner();
  auto* File = new TMMAudioFile(Owner.get());
  File->SetFileName(Name);
  File->OpenChain(4096);
  File->StartChain();
  const Bytes All = ReadStream(File, true);
  File->StopChain();
  File->CloseChain();
  return All;
}

// Gives the largest absolute difference between matching samples, over the shorter length only.
// 8-bit samples compare as unsigned bytes and 16-bit ones as signed little-endian pairs, so bytes
// 0xFF, 0xFF read as -1.
std::int64_t MaxSampleDifference(const Bytes& A, const Bytes& B, int Bits) {
  std::int64_t Max = 0;
  const std::size_t Step = Bits == 8 ? 1 : 2;
  // The test I + Step <= shorter size skips a trailing odd byte of 16-bit data.
  for (std::size_t I = 0; I + Step <= std::min(A.size(), B.size()); I += Step) {
    const std::int64_t X = Bits == 8 ? A[I] : static_cast<std::int16_t>(A[I] | (A[I + 1] << 8));
    const std::int64_t Y = Bits == 8 ? B[I] : static_cast<std::int16_t>(B[I] | (B[I + 1] << 8));
    Max = std::max(Max, std::abs(X - Y));
  }
  return Max;
}

// --- Rendering through the trigger -----------------------------------------------------------

struct TRenderCase {
  // The test name shown by gtest, then the source and destination format records as raw bytes.
  const char* Name;
  Bytes Source;
  Bytes Dest;
};

class ConverterRender : public ::testing::TestWithParam<TRenderCase> {
 protected:
  void SetUp() override { RegisterWaveFileClass(); }
  testsupport::TempDir Dir;
};

// Drives the whole chain by the trigger and expects the sink's file to equal, byte for byte, a
// direct conversion of what the file plays.
TEST_P(ConverterRender, TheSinkGetsWhatADirectConversionOfThePlayedSamplesGives) {
  const TRenderCase& C = GetParam();
  const std::string Source = Dir.File("source.wav");
  const std::string Target = Dir.File("target.wav");
  WriteWave(Source, C.Source, Tone(C.Source, 33333));

  auto Owner = chaintest::MakeOwner();
  auto* File = new TMMAudioFile(Owner.get());
  File->SetFileName(Source);
  auto* Converter = new TMMACMConverter(Owner.get());
  Converter->SetInput(File);
  Converter->SetWaveFormat(Wfx(C.Dest));
  // Both asserts stop the test if the formats agree or no conversion exists, since either would
  // leave nothing to compare.
  ASSERT_TRUE(Converter->GetNeedsConversion());
  ASSERT_TRUE(Converter->GetCanConvert());
  auto* Trigger = new TMMTrigger(Owner.get());
  Trigger->SetInput(Converter);
  // A 3000-byte trigger buffer differs from the converter's 8192-byte pulls, so the two fall at
  // different boundaries in the stream.
  Trigger->SetBufferSize(3000);
  std::atomic<int> Stops{0};
  // Counting stops lets the wait below end and lets the test check for a single stop.
  Trigger->OnStop = [&](TObject*) { ++Stops; };
  auto* Sink = new TMMWaveFile(Owner.get());
  Sink->GetWave()->SetFileMustExist(false);
  Sink->GetWave()->SetFileName(Target);
  Sink->SetInput(Trigger);
  Trigger->StartTrigger();
  // Pumps the main loop until the trigger reports its stop, with 20000 as the pump's limit.
  PumpMainLoop(20000, [&] { return Stops > 0; });
  // The trigger is closed before asserting, so a failed assert does not leave it open.
  Trigger->CloseTrigger();
  ASSERT_EQ(Stops, 1);
  EXPECT_FALSE(Sink->GetWriteFailed());

  // The direct conversion takes the whole stream in one block.
  const Bytes Played = PlayedBy(Source);
  // Adding one nBlockAlign to the played length makes the block larger than the whole stream, for
  // example 4 bytes more for 16-bit stereo PCM.
  const Bytes Expected =
      ConvertDirect(C.Source, C.Dest, Played, static_cast<std::int64_t>(Played.size()) + Wfx(C.Source)->nBlockAlign)
          .Output;
  const Bytes Written = wavefixture::DataOf(Target);
  // Only the first 16 bytes, the PCM fields before cbSize, are compared, so a cbSize field in the
  // record does not enter the comparison.
  EXPECT_EQ(wavefixture::ChunkOf(Target, "fmt "), Bytes(C.Dest.begin(), C.Dest.begin() + 16));
  ASSERT_EQ(Written.size(), Expected.size());
  // Resampler tolerance: none. The real-time resampler carries its state from block to
  // block, so the converter's 8192-byte pulls and a conversion of the whole stream in one
  // block give the same bytes.
  EXPECT_EQ(MaxSampleDifference(Written, Expected, Wfx(C.Dest)->wBitsPerSample), 0);
}

// One case downsamples to 8-bit mono and the other goes back up. The name function makes each
// case's Name its test name.
INSTANTIATE_TEST_SUITE_P(Formats, ConverterRender,
                         ::testing::Values(TRenderCase{"Stereo44To8BitMono22", Pcm(16, 2, 44100), Pcm(8, 1, 22050)},
                                           TRenderCase{"Mono22BackTo16BitStereo44", Pcm(8, 1, 22050),
                                                       Pcm(16, 2, 44100)}),
                         [](const ::testing::TestParamInfo<TRenderCase>& I) { return std::string(I.param.Name); });

// --- Pulling and pushing ---------------------------------------------------------------------

struct TPullCase {
  // Input is the raw data the fake source serves, already in the Source format, and Quality
  // defaults to cqLow.
  const char* Name;
  Bytes Source;
  Bytes Dest;
  Bytes Input;
  TMMConvertQuality Quality = TMMConvertQuality::cqLow;
};

// In DecodedAndResampled the input is itself a direct IMA ADPCM encoding of a tone, so the source
// serves valid codec blocks.
std::vector<TPullCase> PullCases() {
  const Bytes Pcm44 = Pcm(16, 2, 44100);
  const Bytes Pcm22 = Pcm(16, 1, 22050);
  const Bytes Ima = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  return {
      {"Resampled", Pcm44, Pcm(8, 1, 22050), Tone(Pcm44, 20011)},
      // The high-quality resampler holds output back until the flush.
      {"ResampledInHighQuality", Pcm44, Pcm(16, 1, 48000), Tone(Pcm44, 20011), TMMConvertQuality::cqHigh},
      // Ends in the middle of a codec block: the last block comes from the final flush.
      {"EncodedWithAPartialLastBlock", Pcm22, Ima, Tone(Pcm22, 20011)},
      {"DecodedAndResampled", Ima, Pcm44, ConvertDirect(Pcm22, Ima, Tone(Pcm22, 20011), 8192).Output},
  };
}

class ConverterPull : public ::testing::TestWithParam<TPullCase> {};

// Pulls until the converter reports no more, then expects a direct conversion in 8192-byte blocks
// and a further pull that gives nothing.
TEST_P(ConverterPull, OddBuffersGetTheDirectConversionAndMoreEndsAfterTheFlush) {
  const TPullCase& C = GetParam();
  auto Owner = chaintest::MakeOwner();
  auto* Source = new chaintest::TFakeSource(Owner.get(), "Source", nullptr, C.Input);
  Source->SetWaveFormat(Wfx(C.Source));
  auto* Converter = new TMMACMConverter(Owner.get());
  Converter->SetQuality(C.Quality);
  Converter->SetInput(Source);
  Converter->SetWaveFormat(Wfx(C.Dest));
  Source->Open();
  Converter->Open();
  Source->Start();
  Converter->Start();
  Bytes Out;
  // A 999-byte buffer divides neither the codec blocks nor the 8192-byte size, so the output must
  // not depend on where pulls cut the stream.
  chaintest::TTestBuffer Buffer(999);
  bool More = true;
  int Pulls = 0;
  // Pulls++ limits the loop to 10000 pulls if More never turns false.
  while (More && Pulls++ < 10000) {
    chaintest::PullInto(Converter, Buffer, More);
    Out.insert(Out.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
  }
  // Only cqLow asks the direct conversion for the real-time resampler, so each quality is compared
  // with its own reference.
  const bool RealTimeOnly = C.Quality == TMMConvertQuality::cqLow;
  EXPECT_EQ(Out, ConvertDirect(C.Source, C.Dest, C.Input, 8192, false, 0, RealTimeOnly).Output);
  EXPECT_FALSE(chaintest::PullInto(Converter, Buffer, More)) << "nothing after the end";
  Converter->Stop();
  Converter->Close();
}

INSTANTIATE_TEST_SUITE_P(Formats, ConverterPull, ::testing::ValuesIn(PullCases()),
                         [](const ::testing::TestParamInfo<TPullCase>& I) { return std::string(I.param.Name); });

// Pushes 3000-byte pieces into a converter that has no source, and expects the sink to receive
// whole IMA ADPCM blocks in the order a direct conversion gives.
TEST(Converter, PushedBuffersGoOnConvertedInPiecesOfTheBufferSize) {
  const Bytes Source = Pcm(16, 2, 44100);
  const Bytes Dest = Codec(WAVE_FORMAT_IMA_ADPCM, 2, 22050);
  const Bytes Input = Tone(Source, 30000);
  auto Owner = chaintest::MakeOwner();
  auto* Converter = new TMMACMConverter(Owner.get());
  // With no input component, the input format is given directly.
  Converter->InputFormatChanged(Wfx(Source));
  Converter->SetWaveFormat(Wfx(Dest));
  auto* Sink = new chaintest::TCaptureSink(Owner.get(), "Sink", nullptr);
  Converter->SetOutput(Sink);
  // A buffer size of one destination block makes each push carry exactly one block, which the
  // count check below relies on.
  Converter->SetBufferSize(Wfx(Dest)->nBlockAlign);
  Converter->Open();
  Converter->Start();
  // The last piece holds whatever is left, so it can be shorter than 3000 bytes.
  for (std::size_t Pos = 0; Pos < Input.size(); Pos += 3000) {
    chaintest::TTestBuffer Buffer(std::min<std::size_t>(3000, Input.size() - Pos));
    std::memcpy(Buffer.Data.data(), Input.data() + Pos, Buffer.Data.size());
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Buffer.Data.size());
    Converter->BufferReady(Buffer.Hdr());
  }
  const Bytes Direct = ConvertDirect(Source, Dest, Input, 8192, false, 3000).Output;
  // Pushing never flushes: everything but the last partial block arrives, block by block.
  ASSERT_EQ(Sink->Captured.size(), Direct.size() - Wfx(Dest)->nBlockAlign);
  EXPECT_EQ(Sink->Captured, Bytes(Direct.begin(), Direct.begin() + static_cast<std::ptrdiff_t>(Sink->Captured.size())));
  // Pushes equals the captured bytes divided by nBlockAlign only if every push carried one whole
  // block.
  EXPECT_EQ(static_cast<std::size_t>(Sink->Pushes), Sink->Captured.size() / Wfx(Dest)->nBlockAlign);
  Converter->Close();
}

// --- Formats decided -------------------------------------------------------------------------

TEST(Converter, WhenDataPassesUnchangedAndWhenOpenRefuses) {
  // Gsm is the PCM record with only its tag changed, which the no-path case expects Open to
  // refuse.
  const Bytes Pcm44 = Pcm(16, 2, 44100);
  Bytes Gsm = Pcm(16, 2, 44100);
  reinterpret_cast<WAVEFORMATEX*>(Gsm.data())->wFormatTag = 0x0031;
  // Each case gives the requested format, Enabled, the manager presence to report, and whether
  // Open must throw.
  struct TCase {
    const char* Name;
    Bytes Requested;
    bool Enabled;
    AcmPresence Presence;
    bool Refused;
  } Cases[] = {
      {"same format", Pcm44, true, {}, false},
      {"disabled", Pcm(8, 1, 22050), false, {}, false},
      {"no path", Gsm, true, {}, true},
      {"manager absent, formats differ", Pcm(8, 1, 22050), true, {false, 0x04000000}, true},
      {"manager absent, formats agree", Pcm44, true, {false, 0x04000000}, false},
  };
  const Bytes Input = Tone(Pcm44, 5000);
  for (const TCase& C : Cases) {
    // Presence is set before the chain is built and reset to the default at the end of each case,
    // so no case's setting reaches the next.
    SetAcmPresence(C.Presence);
    auto Owner = chaintest::MakeOwner();
    auto* Source = new chaintest::TFakeSource(Owner.get(), "Source", nullptr, Input);
    Source->SetWaveFormat(Wfx(Pcm44));
    auto* Converter = new TMMACMConverter(Owner.get());
    Converter->SetEnabled(C.Enabled);
    Converter->SetInput(Source);
    Converter->SetWaveFormat(Wfx(C.Requested));
    // A refused Open must throw EMMConverterError, and the converter must still report the input
    // format afterwards.
    if (C.Refused) {
      try {
        Converter->Open();
        ADD_FAILURE() << C.Name << ": opened";
      } catch (const EMMConverterError& E) {
        EXPECT_STREQ(E.what(), "Unable to convert to destination format") << C.Name;
      }
      EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm44))) << C.Name;
    } else {
      Converter->Open();
      Converter->Start();
      Source->Start();
      chaintest::TTestBuffer Buffer(Input.size());
      // A single pull of exactly the input's size must return the input unchanged, whether the
      // formats agree or the converter is disabled.
      bool More = false;
      chaintest::PullInto(Converter, Buffer, More);
      EXPECT_EQ(Buffer.Data, Input) << C.Name;
      EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm44))) << C.Name;
      Converter->Close();
    }
    SetAcmPresence({});
  }
}

// Checks how the PCM converter limits its properties and builds its output format from the input
// format, AutoConvert and Required.
TEST(PcmConverter, PropertiesAndTheFormatsTheyGive) {
  auto Owner = chaintest::MakeOwner();
  auto* Converter = new TMMPCMConverter(Owner.get());
  // Each pair is the rate set and the rate read back: 4000 is raised to 8000, 96000 lowered to
  // 88200, and 22050 kept.
  const std::pair<std::int32_t, std::int32_t> Rates[] = {{4000, 8000}, {96000, 88200}, {22050, 22050}};
  for (const auto& [Set, Stored] : Rates) {
    Converter->SetSampleRate(Set);
    EXPECT_EQ(Converter->GetSampleRate(), Stored) << Set;
  }
  Converter->SetMode(TMMMode::mStereo);
  // Setting mMultiChannel leaves the earlier mStereo in place.
  Converter->SetMode(TMMMode::mMultiChannel);
  EXPECT_EQ(Converter->GetMode(), TMMMode::mStereo);
  // A compressed format cannot be the PCM converter's output, so setting one raises
  // EMMConverterError.
  try {
    Converter->SetWaveFormat(Wfx(Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050)));
    ADD_FAILURE() << "a compressed format was taken";
  } catch (const EMMConverterError& E) {
    EXPECT_STREQ(E.what(), "Invalid WaveFormat");
  }

  // AutoConvert: a compressed input becomes the PCM the manager suggests for it.
  Converter->InputFormatChanged(Wfx(Codec(WAVE_FORMAT_ALAW, 1, 8000)));
  EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm(16, 1, 8000))));
  // Without it, the required properties replace the suggestion's values.
  Converter->InputFormatChanged(Wfx(Pcm(16, 2, 44100)));
  EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm(16, 2, 44100))));
  // With only the rate required and AutoConvert off, the 22050 set last in the rate loop replaces
  // the input's 44100. Bits and channels stay the input's.
  Converter->SetRequired({TMMRequiredParam::rpSampleRate});
  Converter->SetAutoConvert(false);
  EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm(16, 2, 22050))));
  // Requiring bits and channels instead returns the rate to 44100 and takes 8 bits and the stereo
  // mode from the properties.
  Converter->SetRequired({TMMRequiredParam::rpBits, TMMRequiredParam::rpChannels});
  EXPECT_TRUE(chaintest::SameFormat(Converter->GetWaveFormat(), Wfx(Pcm(8, 2, 44100))));
}

// --- Inside the audio file -------------------------------------------------------------------

TEST(AudioFileConversion, ACompressedFilePlaysDecodedAndASeekStartsTheDecoderAfresh) {
  // Writes IMA ADPCM data to a WAV and expects the file to report 16-bit PCM. It reads part, seeks
  // to 0, reads everything, and compares with a direct decode.
  RegisterWaveFileClass();
  testsupport::TempDir Dir;
  const std::string Name = Dir.File("ima.wav");
  const Bytes Pcm22 = Pcm(16, 1, 22050);
  const Bytes Ima = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  // Encoded and Decoded both come from direct conversions in 8192-byte blocks, so the expected PCM
  // is the decoder's output, not the original tone.
  const Bytes Encoded = ConvertDirect(Pcm22, Ima, Tone(Pcm22, 22050), 8192).Output;
  WriteWave(Name, Ima, Encoded);
  const Bytes Decoded = ConvertDirect(Ima, Pcm22, Encoded, 8192).Output;

  auto Owner = chaintest::MakeOwner();
  auto* File = new TMMAudioFile(Owner.get());
  File->SetFileName(Name);
  ASSERT_TRUE(chaintest::SameFormat(File->GetWaveFormat(), Wfx(Pcm22)));
  File->OpenChain(4096);
  File->StartChain();
  Bytes Part(4096 * 3);
  bool More = false;
  // Three reads move the decoder past its start, so the seek below must reset the decoder's state
  // for All to match Decoded.
  for (int I = 0; I < 3; ++I) File->ReadBuffer(Part.data() + I * 4096, 4096, More);
  File->SetPosition(0);
  const Bytes All = ReadStream(File, false);
  File->StopChain();
  File->CloseChain();
  // The file's data and its closing silence; past the first millisecond's ramp the
  // samples are the decoder's.
  ASSERT_EQ(All.size(), Decoded.size() + 4);
  // The ramp is 23 samples of 2 bytes each, since one millisecond at 22050 Hz is 22.05 samples,
  // rounded up.
  const std::size_t Ramp = 2 * 23;
  EXPECT_EQ(Bytes(All.begin() + Ramp, All.end() - 4), Bytes(Decoded.begin() + Ramp, Decoded.end()));
}

}  // namespace
