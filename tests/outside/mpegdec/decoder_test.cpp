// The decoder library over files our encoder wrote: the information record, whole sample
// frames, seeking, aborting, the WAV wrapper, the ID3v1 tag, hostile input, and the open by
// descriptor with the check of a file changed while it is held.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "outside/include/mpeg_decoder_api.h"
#include "outside/mp3enc/encoder_library.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

using namespace mp3test;

namespace {

// The decoder library's functions, each bound by its exported name.
struct DecoderLibrary : testsupport::TLoadedLibrary {
  DecoderLibrary() : TLoadedLibrary(DOREZE32_PATH) {}
  MPEG_VERSION_FN Version = Function("mpeg_Version");
  MPEG_INIT_FN Init = Function("mpeg_Init");
  MPEG_DONE_FN Done = Function("mpeg_Done");
  MPEG_SET_FILE_NAME_FN SetFileName = Function("mpeg_SetFileName");
  MPEG_GET_FILE_NAME_FN GetFileName = Function("mpeg_GetFileName");
  MPEG_GET_EMPTY_FN GetEmpty = Function("mpeg_GetEmpty");
  MPEG_GET_FILE_INFO_FN GetFileInfo = Function("mpeg_GetFileInfo");
  MPEG_SET_CHANNEL_MODE_FN SetChannelMode = Function("mpeg_SetChannelMode");
  MPEG_SET_POSITION_FN SetPosition = Function("mpeg_SetPosition");
  MPEG_GET_POSITION_FN GetPosition = Function("mpeg_GetPosition");
  MPEG_OPEN_FILE_FN OpenFile = Function("mpeg_OpenFile");
  MPEG_OPEN_FILE_DESCRIPTOR_FN OpenFileDescriptor = Function("mpeg_OpenFileDescriptor");
  MPEG_CHECK_FILE_FN CheckFile = Function("mpeg_CheckFile");
  MPEG_CHECK_READ_FN CheckRead = Function("mpeg_CheckRead");
  MPEG_CLOSE_FILE_FN CloseFile = Function("mpeg_CloseFile");
  MPEG_RESET_FILE_FN ResetFile = Function("mpeg_ResetFile");
  MPEG_READ_DATA_BYTES_FN ReadDataBytes = Function("mpeg_ReadDataBytes");
  MPEG_ABORT_READ_DATA_FN AbortReadData = Function("mpeg_AbortReadData");
  MPEG_GET_DONE_FN GetDone = Function("mpeg_GetDone");
  MPEG_SCAN_FILE_FN ScanFile = Function("mpeg_ScanFile");
  MPEG_READ_ID3_TAG_FN ReadID3Tag = Function("mpeg_ReadID3Tag");
  MPEG_GET_ERROR_TEXT_FN GetErrorText = Function("mpeg_GetErrorText");
};

// A 2 s stereo sweep at 44.1 kHz, encoded at 128 kbit/s with its Info frame written.
struct Fixture {
  std::vector<int16_t> Pcm;
  std::vector<uint8_t> Mp3;
  size_t AudioFrames = 0;
};

const Fixture& EncodedSweep() {
  static const Fixture Made = [] {
    Fixture F;
    const uint32_t Rate = 44100;
    const size_t Frames = Rate * 2;
    F.Pcm.resize(Frames * 2);
    double Phase = 0;
    for (size_t I = 0; I < Frames; ++I) {
      const double Hz = 200.0 + 4000.0 * I / Frames;
      Phase += 2 * M_PI * Hz / Rate;
      F.Pcm[2 * I] = static_cast<int16_t>(10000 * std::sin(Phase));
      F.Pcm[2 * I + 1] = static_cast<int16_t>(6000 * std::sin(Phase));
    }
    EncoderLibrary Enc(LAME_ENC_PATH);
    BE_CONFIG Config = ExtendedConfig(Rate, BE_MP3_MODE_STEREO, 128);
    Config.format.extended.bWriteVBRHeader = -1;
    HBE_STREAM Stream = 0;
    F.Mp3 = EncodeAll(Enc, Config, F.Pcm, Stream);
    testsupport::TempDir Dir;
    const std::string Name = Dir.File("sweep.mp3");
    WriteFile(Name, F.Mp3);
    EXPECT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(Enc.WriteInfoTag(Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
    F.Mp3 = ReadFile(Name);
    F.AudioFrames = ParseFrames(F.Mp3).size() - 1;
    return F;
  }();
  return Made;
}

struct ChangeLog {
  std::vector<MPEG_HANDLE> Handles;
  MPEG_FILE_INFO Seen{};
  const DecoderLibrary* Lib = nullptr;
};

void OnChange(MPEG_HANDLE Handle, void* UserData) {
  auto* Log = static_cast<ChangeLog*>(UserData);
  Log->Handles.push_back(Handle);
  // The handle is usable from inside the notice.
  Log->Lib->GetFileInfo(Handle, &Log->Seen);
}

class DecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    int32_t Value = 12345;
    Log.Lib = &Lib;
    H = Lib.Init(&Value, OnChange, &Log);
    ASSERT_NE(H, 0u);
    ASSERT_EQ(Value, MPEG_ERR_NONE);
  }
  void TearDown() override {
    if (H != 0) {
      EXPECT_EQ(Lib.Done(&H), MPEG_ERR_NONE);
    }
    EXPECT_EQ(H, 0u);
  }
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    const std::string Path = Dir.File(Name);
    WriteFile(Path, Bytes);
    return Path;
  }
  // Reads to the end in blocks of Block bytes; every count is whole sample frames.
  std::vector<int16_t> ReadAll(int32_t Block, int BlockAlign = 4) {
    std::vector<int16_t> Out;
    std::vector<uint8_t> Buffer(Block);
    for (int Guard = 0; Guard < 100000; ++Guard) {
      const int32_t Got = Lib.ReadDataBytes(H, Buffer.data(), Block);
      EXPECT_GE(Got, 0);
      if (Got <= 0) break;
      EXPECT_EQ(Got % BlockAlign, 0);
      const size_t At = Out.size();
      Out.resize(At + Got / 2);
      std::memcpy(Out.data() + At, Buffer.data(), Got);
    }
    EXPECT_NE(Lib.GetDone(H), 0);
    return Out;
  }

  DecoderLibrary Lib;
  ChangeLog Log;
  MPEG_HANDLE H = 0;
  testsupport::TempDir Dir;
};

// The error energy of Decoded against Input over the frames From .. To, Decoded taken Lag
// frames later.
double ErrorEnergy(const std::vector<int16_t>& Input, const std::vector<int16_t>& Decoded, size_t Lag, size_t From,
                   size_t To) {
  double Noise = 0;
  for (size_t I = From * 2; I < To * 2; ++I) {
    const double D = Decoded[Lag * 2 + I] - double(Input[I]);
    Noise += D * D;
  }
  return Noise;
}

// The lag in frames (0 .. 2399) by which Decoded trails Input, found on a stretch in the
// middle; -1 when Decoded is too short for any.
int CodecLag(const std::vector<int16_t>& Input, const std::vector<int16_t>& Decoded) {
  const size_t Frames = Input.size() / 2;
  int BestLag = -1;
  double Least = -1;
  for (size_t Lag = 0; Lag < 2400 && (Lag + Frames) * 2 <= Decoded.size(); ++Lag) {
    const double Noise = ErrorEnergy(Input, Decoded, Lag, Frames / 2, Frames / 2 + 2048);
    if (Least < 0 || Noise < Least) Least = Noise, BestLag = static_cast<int>(Lag);
  }
  return BestLag;
}

// The signal-to-noise ratio of Decoded against the input in dB, at the lag the codec added.
double SnrDb(const std::vector<int16_t>& Input, const std::vector<int16_t>& Decoded) {
  const int Lag = CodecLag(Input, Decoded);
  if (Lag < 0) return -100;
  double Signal = 0;
  for (int16_t V : Input) Signal += double(V) * V;
  return 10 * std::log10(Signal / std::max(ErrorEnergy(Input, Decoded, Lag, 0, Input.size() / 2), 1.0));
}

TEST_F(DecoderTest, InformationRecordAndRoundTrip) {
  const Fixture& F = EncodedSweep();
  const std::string Name = Write("sweep.mp3", F.Mp3);
  EXPECT_GE(Lib.Version(), MPEG_VERSION_MIN);
  ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Log.Handles, std::vector<MPEG_HANDLE>{H});
  EXPECT_EQ(Lib.GetEmpty(H), 0);
  char Back[256];
  ASSERT_EQ(Lib.GetFileName(H, Back, sizeof Back), MPEG_ERR_NONE);
  EXPECT_EQ(std::string(Back), Name);

  uint8_t Raw[166];
  ASSERT_EQ(Lib.GetFileInfo(H, reinterpret_cast<MPEG_FILE_INFO*>(Raw)), MPEG_ERR_NONE);
  EXPECT_EQ(std::memcmp(Raw, &Log.Seen, sizeof Raw), 0);
  auto I32 = [&](size_t At) {
    int32_t V;
    std::memcpy(&V, Raw + At, 4);
    return V;
  };
  double FrameMs;
  std::memcpy(&FrameMs, Raw + 26, 8);
  EXPECT_EQ(Raw[0], MPEG_VERSION_1);
  EXPECT_EQ(I32(1), 3);
  EXPECT_EQ(I32(9), 44100);
  EXPECT_EQ(I32(13), 128);
  EXPECT_EQ(Raw[17], MPEG_MODE_STEREO);
  EXPECT_EQ(I32(18), static_cast<int32_t>(F.AudioFrames));
  EXPECT_NEAR(FrameMs, 1152000.0 / 44100, 1e-9);
  EXPECT_EQ(I32(22), std::lround(F.AudioFrames * FrameMs));
  for (size_t At = 38; At < 166; ++At) ASSERT_EQ(Raw[At], 0) << At;

  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  // An odd block size still yields whole stereo frames. The encoder's delay and padding,
  // stated in its Info frame, are cut: what comes out is what went in, as long and in place.
  const auto Decoded = ReadAll(4607);
  EXPECT_EQ(Decoded.size(), F.Pcm.size());
  EXPECT_EQ(CodecLag(F.Pcm, Decoded), 0);
  EXPECT_EQ(Lib.GetPosition(H), static_cast<int32_t>(F.AudioFrames));
  const double Snr = SnrDb(F.Pcm, Decoded);
  EXPECT_GT(Snr, 20.0);
  RecordProperty("SnrDb", std::to_string(Snr));

  // Reset starts again from the top with the same output.
  ASSERT_EQ(Lib.ResetFile(H), MPEG_ERR_NONE);
  EXPECT_EQ(Lib.GetDone(H), 0);
  EXPECT_EQ(ReadAll(1152 * 4), Decoded);
}

// At every MPEG version's rates the encoder's delay and padding are cut, including frames of
// 576 samples that lie wholly in the delay (they still count as decoded).
TEST_F(DecoderTest, EveryVersionDecodesToTheSamplesEncoded) {
  for (const uint32_t Rate : {48000u, 22050u, 11025u}) {
    SCOPED_TRACE(Rate);
    const size_t Frames = Rate + 333;
    std::vector<int16_t> Pcm(Frames * 2);
    for (size_t I = 0; I < Frames; ++I) {
      Pcm[2 * I] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 330.0 * I / Rate + 0.002 * I * I / Rate));
      Pcm[2 * I + 1] = static_cast<int16_t>(5000 * std::sin(2 * M_PI * 520.0 * I / Rate));
    }
    EncoderLibrary Enc(LAME_ENC_PATH);
    BE_CONFIG Config = ExtendedConfig(Rate, BE_MP3_MODE_STEREO, Rate > 24000 ? 128 : 64);
    Config.format.extended.bWriteVBRHeader = -1;
    HBE_STREAM Stream = 0;
    const std::string Name = Write("tone.mp3", EncodeAll(Enc, Config, Pcm, Stream));
    ASSERT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(Enc.WriteInfoTag(Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
    const size_t AudioFrames = ParseFrames(ReadFile(Name)).size() - 1;
    ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
    ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
    const auto Decoded = ReadAll(4000);
    EXPECT_EQ(Decoded.size(), Pcm.size());
    EXPECT_EQ(CodecLag(Pcm, Decoded), 0);
    EXPECT_EQ(Lib.GetPosition(H), static_cast<int32_t>(AudioFrames));
    ASSERT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  }
}

TEST_F(DecoderTest, SeekingByFrame) {
  const Fixture& F = EncodedSweep();
  ASSERT_EQ(Lib.SetFileName(H, Write("sweep.mp3", F.Mp3).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Whole = ReadAll(1152 * 4);
  const size_t FrameValues = 1152 * 2;

  // A seek to a frame gives the rest of a run from the start, from that frame on: the same
  // samples (after the first frame, which is primed) and a frame more for each frame earlier.
  auto RestFrom = [&](int32_t Target) {
    EXPECT_EQ(Lib.SetPosition(H, Target), MPEG_ERR_NONE);
    EXPECT_EQ(Lib.GetPosition(H), Target);
    EXPECT_EQ(Lib.GetDone(H), 0);
    std::vector<int16_t> Rest(FrameValues * 3);
    EXPECT_EQ(Lib.ReadDataBytes(H, Rest.data(), static_cast<int32_t>(Rest.size() * 2)),
              static_cast<int32_t>(Rest.size() * 2));
    EXPECT_EQ(Lib.GetPosition(H), Target + 3);
    const auto End = ReadAll(4096);
    Rest.insert(Rest.end(), End.begin(), End.end());
    EXPECT_TRUE(Rest.size() > FrameValues &&
                std::equal(Rest.begin() + FrameValues, Rest.end(), Whole.end() - (Rest.size() - FrameValues)));
    return Rest.size();
  };
  const int32_t Target = 40;
  const size_t FromTarget = RestFrom(Target);
  EXPECT_EQ(FromTarget, RestFrom(Target + 10) + 10 * FrameValues);

  const int32_t Frames32 = static_cast<int32_t>(F.AudioFrames);
  EXPECT_EQ(Lib.SetPosition(H, Frames32 + 1), MPEG_ERR_BAD_POSITION);
  EXPECT_EQ(Lib.SetPosition(H, -1), MPEG_ERR_BAD_POSITION);
  ASSERT_EQ(Lib.SetPosition(H, Frames32), MPEG_ERR_NONE);
  EXPECT_TRUE(ReadAll(4096).empty());

  // A position set while closed applies when the file opens.
  ASSERT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.SetPosition(H, Target), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  EXPECT_EQ(Lib.GetPosition(H), Target);
  EXPECT_EQ(ReadAll(1152 * 4).size(), FromTarget);
}

TEST_F(DecoderTest, AbortFromAnotherThreadStopsTheReadAndKeepsThePlace) {
  const Fixture& F = EncodedSweep();
  // Many copies of the stream, without the Info frame, make a long file.
  const auto Frames = ParseFrames(F.Mp3);
  std::vector<uint8_t> Long;
  for (int I = 0; I < 15; ++I) Long.insert(Long.end(), F.Mp3.begin() + Frames[1].Offset, F.Mp3.end());
  ASSERT_EQ(Lib.SetFileName(H, Write("long.mp3", Long).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const int32_t Everything = static_cast<int32_t>(15 * F.AudioFrames * 1152 * 4);
  std::vector<uint8_t> Buffer(Everything + 4096);
  std::atomic<bool> Finished{false};
  int32_t First = 0;
  std::thread Reader([&] {
    First = Lib.ReadDataBytes(H, Buffer.data(), static_cast<int32_t>(Buffer.size()));
    Finished = true;
  });
  while (!Finished) {
    EXPECT_EQ(Lib.AbortReadData(H), MPEG_ERR_NONE);
    std::this_thread::yield();
  }
  Reader.join();
  ASSERT_GE(First, 0);
  EXPECT_LT(First, Everything);
  EXPECT_EQ(First % 4, 0);
  // The rest follows on from where the abort stopped (a stale abort may eat one read).
  int32_t Total = First;
  for (int Guard = 0; Guard < 100000 && !Lib.GetDone(H); ++Guard) {
    const int32_t Got = Lib.ReadDataBytes(H, Buffer.data(), 1 << 20);
    ASSERT_GE(Got, 0);
    Total += Got;
  }
  EXPECT_EQ(Total, Everything);
}

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int I = 0; I < 4; ++I) Out.push_back((V >> (8 * I)) & 0xFF);
}

std::vector<uint8_t> Wav(uint16_t Tag, const std::vector<uint8_t>& Data, uint32_t StatedSize) {
  std::vector<uint8_t> Body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(Body, 16);
  const uint8_t Fmt[16] = {uint8_t(Tag), uint8_t(Tag >> 8), 2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0, 0, 0};
  Body.insert(Body.end(), Fmt, Fmt + 16);
  Body.insert(Body.end(), {'f', 'a', 'c', 't', 4, 0, 0, 0, 1, 2, 3, 4, 'd', 'a', 't', 'a'});
  Put32(Body, StatedSize);
  Body.insert(Body.end(), Data.begin(), Data.end());
  if (Data.size() & 1) Body.push_back(0);
  // A chunk after the data that would decode as junk if it reached the decoder.
  const uint8_t List[] = {'L', 'I', 'S', 'T', 8, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFB, 0x90, 0x00};
  Body.insert(Body.end(), List, List + sizeof List);
  std::vector<uint8_t> File = {'R', 'I', 'F', 'F'};
  Put32(File, static_cast<uint32_t>(Body.size()));
  File.insert(File.end(), Body.begin(), Body.end());
  return File;
}

TEST_F(DecoderTest, Mp3InsideAWavWrapperDecodesLikeTheRawFile) {
  const Fixture& F = EncodedSweep();
  ASSERT_EQ(Lib.SetFileName(H, Write("raw.mp3", F.Mp3).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Raw = ReadAll(8192);
  MPEG_FILE_INFO RawInfo{};
  ASSERT_EQ(Lib.GetFileInfo(H, &RawInfo), MPEG_ERR_NONE);

  ASSERT_EQ(Lib.SetFileName(H, Write("wrapped.wav", Wav(0x55, F.Mp3, F.Mp3.size())).c_str()),
            MPEG_ERR_NONE);
  MPEG_FILE_INFO Info{};
  ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
  EXPECT_EQ(std::memcmp(&Info, &RawInfo, sizeof Info), 0);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  EXPECT_EQ(ReadAll(8192), Raw);

  // A data chunk stating more than the file holds is read up to the end of the file.
  const std::vector<uint8_t> Half(F.Mp3.begin(), F.Mp3.begin() + F.Mp3.size() / 2);
  ASSERT_EQ(Lib.SetFileName(H, Write("cut.wav", Wav(0x55, Half, 0x7FFFFFF0)).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Cut = ReadAll(8192);
  EXPECT_GT(Cut.size(), Raw.size() / 3);
  EXPECT_LT(Cut.size(), Raw.size() * 2 / 3);

  // PCM in a WAV file is not MPEG, whatever its data looks like.
  EXPECT_EQ(Lib.SetFileName(H, Write("pcm.wav", Wav(1, F.Mp3, F.Mp3.size())).c_str()),
            MPEG_ERR_NOT_MPEG);
  EXPECT_NE(Lib.GetEmpty(H), 0);
}

TEST_F(DecoderTest, Id3v1TagIsReportedAndNotDecoded) {
  const Fixture& F = EncodedSweep();
  std::vector<uint8_t> Tag(128, 0);
  std::memcpy(Tag.data(), "TAGTitle", 8);
  std::memcpy(Tag.data() + 33, "Artist", 6);
  Tag[125] = 0;
  Tag[126] = 7;  // track number
  Tag[127] = 125;
  std::vector<uint8_t> Tagged = F.Mp3;
  Tagged.insert(Tagged.end(), Tag.begin(), Tag.end());

  ASSERT_EQ(Lib.SetFileName(H, Write("plain.mp3", F.Mp3).c_str()), MPEG_ERR_NONE);
  uint8_t Read[128];
  EXPECT_EQ(Lib.ReadID3Tag(H, Read), 0);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Plain = ReadAll(8192);

  ASSERT_EQ(Lib.SetFileName(H, Write("tagged.mp3", Tagged).c_str()), MPEG_ERR_NONE);
  ASSERT_NE(Lib.ReadID3Tag(H, Read), 0);
  EXPECT_EQ(std::vector<uint8_t>(Read, Read + 128), Tag);
  MPEG_FILE_INFO Info{};
  ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
  EXPECT_EQ(std::vector<uint8_t>(Info.ID3Tag, Info.ID3Tag + 128), Tag);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  EXPECT_EQ(ReadAll(8192), Plain);
}

TEST_F(DecoderTest, ChannelModeGivesOneChannelAndIsRefusedWhileOpen) {
  const Fixture& F = EncodedSweep();
  ASSERT_EQ(Lib.SetFileName(H, Write("sweep.mp3", F.Mp3).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Stereo = ReadAll(8192);
  EXPECT_EQ(Lib.SetChannelMode(H, MPEG_CHANNELS_LEFT), MPEG_ERR_FILE_OPEN);
  ASSERT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.SetChannelMode(H, MPEG_CHANNELS_RIGHT), MPEG_ERR_NONE);
  EXPECT_EQ(Lib.SetChannelMode(H, 4), MPEG_ERR_BAD_PARAMETER);
  ASSERT_EQ(Lib.SetPosition(H, 0), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Right = ReadAll(8191, 2);
  ASSERT_EQ(Right.size() * 2, Stereo.size());
  // One channel is synthesised on its own, which rounds a few steps apart from the stereo
  // synthesis here and there.
  for (size_t I = 0; I < Right.size(); ++I) ASSERT_NEAR(Right[I], Stereo[2 * I + 1], 8) << I;
}

TEST_F(DecoderTest, HostileInputGivesAnErrorOrAnEnd) {
  const Fixture& F = EncodedSweep();
  std::vector<uint8_t> Noise(50000);
  uint32_t Seed = 99;
  for (auto& B : Noise) {
    Seed = Seed * 1664525u + 1013904223u;
    B = Seed >> 24;
  }
  // Headers that chain but claim the highest bit rate, then garbage in the frames.
  std::vector<uint8_t> HugeRate;
  for (int I = 0; I < 20; ++I) {
    std::vector<uint8_t> Frame(1044, 0x5A);  // 320 kbit/s at 44.1 kHz
    Frame[0] = 0xFF, Frame[1] = 0xFB, Frame[2] = 0xE0, Frame[3] = 0x00;
    HugeRate.insert(HugeRate.end(), Frame.begin(), Frame.end());
  }
  std::vector<uint8_t> Truncated(F.Mp3.begin(), F.Mp3.begin() + 5000);
  std::vector<uint8_t> NoiseThenMp3 = Noise;
  NoiseThenMp3.resize(3000);
  NoiseThenMp3.insert(NoiseThenMp3.end(), F.Mp3.begin(), F.Mp3.end());
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"empty", {}},
      {"noise", Noise},
      {"one_header", {0xFF, 0xFB, 0x90, 0x00}},
      {"truncated_frame", Truncated},
      {"huge_bit_rate_garbage", HugeRate},
      {"noise_then_mp3", NoiseThenMp3},
      {"wav_data_past_the_end", Wav(0x55, {}, 0x7FFFFFF0)},
      {"riff_chunk_size_overflow", {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                                    'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int32_t Code = Lib.SetFileName(H, Write(C.Name, C.Bytes).c_str());
    if (Code != MPEG_ERR_NONE) {
      EXPECT_NE(Lib.GetEmpty(H), 0);
      EXPECT_EQ(Lib.OpenFile(H), MPEG_ERR_NO_FILE);
      continue;
    }
    MPEG_FILE_INFO Info{};
    ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
    const int32_t Length = Info.Length;
    EXPECT_GT(Length, 0);
    ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
    std::vector<uint8_t> Buffer(8192);
    int64_t Total = 0;
    int Reads = 0;
    for (; Reads < 10000; ++Reads) {
      const int32_t Got = Lib.ReadDataBytes(H, Buffer.data(), 8192);
      if (Got <= 0) break;
      Total += Got;
    }
    EXPECT_LT(Reads, 10000);
    // Never more audio than the bytes could hold at the lowest bit rate.
    EXPECT_LE(Total, static_cast<int64_t>(C.Bytes.size()) * 600);
  }
  // A named pipe or a folder is refused at once; the open of a pipe would wait for a writer.
  for (const std::string& Name : {Dir.File("missing.mp3"), Dir.Fifo("pipe.mp3"), Dir.Path().string()})
    EXPECT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_CANNOT_OPEN) << Name;
}

TEST_F(DecoderTest, UntaggedVbrStreamHasNoBitRateUntilScanned) {
  EncoderLibrary Enc(LAME_ENC_PATH);
  BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_JSTEREO, 32);
  Config.format.extended.bEnableVBR = -1;
  Config.format.extended.nVBRQuality = 4;
  HBE_STREAM Stream = 0;
  const auto Mp3 = EncodeAll(Enc, Config, EncodedSweep().Pcm, Stream);
  ASSERT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  const auto Frames = ParseFrames(Mp3);
  ASSERT_EQ(Lib.SetFileName(H, Write("vbr.mp3", Mp3).c_str()), MPEG_ERR_NONE);
  MPEG_FILE_INFO Info{};
  ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
  const int32_t Unscanned = Info.BitRate;
  EXPECT_EQ(Unscanned, 0);
  ASSERT_EQ(Lib.ScanFile(H, 1, 0, 0), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
  const int32_t Expected = static_cast<int32_t>(
      std::lround(Mp3.size() * 8.0 / (Frames.size() * 1152.0 / 44100) / 1000));
  const int32_t Scanned = Info.BitRate, ScannedFrames = Info.Frames;
  EXPECT_EQ(Scanned, Expected);
  EXPECT_EQ(ScannedFrames, static_cast<int32_t>(Frames.size()));
}

TEST_F(DecoderTest, EmptyNameDropsTheFileAndNotifies) {
  const Fixture& F = EncodedSweep();
  ASSERT_EQ(Lib.SetFileName(H, Write("sweep.mp3", F.Mp3).c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.SetFileName(H, ""), MPEG_ERR_NONE);
  EXPECT_EQ(Log.Handles.size(), 2u);
  EXPECT_NE(Lib.GetEmpty(H), 0);
  MPEG_FILE_INFO Info{};
  EXPECT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NO_FILE);
  uint8_t Buffer[64];
  EXPECT_EQ(Lib.ReadDataBytes(H, Buffer, sizeof Buffer), -MPEG_ERR_NOT_OPEN);
}

TEST_F(DecoderTest, UnknownHandlesAndErrorTexts) {
  MPEG_HANDLE Stale = H;
  ASSERT_EQ(Lib.Done(&H), MPEG_ERR_NONE);
  EXPECT_EQ(Lib.Done(&Stale), MPEG_ERR_INVALID_HANDLE);
  EXPECT_EQ(Lib.SetFileName(Stale, "x"), MPEG_ERR_INVALID_HANDLE);
  EXPECT_NE(Lib.GetEmpty(Stale), 0);
  uint8_t Buffer[64];
  EXPECT_EQ(Lib.ReadDataBytes(Stale, Buffer, sizeof Buffer), -MPEG_ERR_INVALID_HANDLE);
  char Text[256];
  for (int32_t Code = MPEG_ERR_INVALID_HANDLE; Code <= MPEG_ERR_OUT_OF_MEMORY; ++Code) {
    for (int32_t Signed : {Code, -Code}) {
      ASSERT_EQ(Lib.GetErrorText(Signed, Text, sizeof Text), MPEG_ERR_NONE);
      EXPECT_GT(std::strlen(Text), 3u);
    }
  }
  char Small[4];
  ASSERT_EQ(Lib.GetErrorText(MPEG_ERR_NOT_MPEG, Small, sizeof Small), MPEG_ERR_NONE);
  EXPECT_EQ(std::strlen(Small), 3u);
  EXPECT_NE(Lib.GetErrorText(1000, Text, sizeof Text), MPEG_ERR_NONE);
}

}  // namespace

namespace {

// The sweep's samples twice, encoded at Rate with Channels channels: another layout of it,
// longer than it, so that only the layout tells.
std::vector<uint8_t> SweepIn(uint32_t Rate, int Channels) {
  const Fixture& F = EncodedSweep();
  std::vector<int16_t> Pcm;
  for (int Twice = 0; Twice < 2; ++Twice)
    for (size_t I = 0; I + 1 < F.Pcm.size(); I += 2 * 44100 / Rate)
      for (int C = 0; C < Channels; ++C) Pcm.push_back(F.Pcm[I + C]);
  EncoderLibrary Enc(LAME_ENC_PATH);
  HBE_STREAM Stream = 0;
  const auto Mp3 = EncodeAll(Enc, ExtendedConfig(Rate, Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO, 128),
                             Pcm, Stream);
  EXPECT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  return Mp3;
}

std::vector<uint8_t> WithTitle(std::vector<uint8_t> Mp3, const char* Title) {
  std::vector<uint8_t> Tag(128, 0);
  std::memcpy(Tag.data(), "TAG", 3);
  std::memcpy(Tag.data() + 3, Title, std::strlen(Title));
  Mp3.insert(Mp3.end(), Tag.begin(), Tag.end());
  return Mp3;
}

void AppendFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Name, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Bytes written over the file itself at At (its inode and the decoder's descriptor kept).
void WriteAt(const std::string& Name, const std::vector<uint8_t>& Bytes, off_t At) {
  const int Fd = ::open(Name.c_str(), O_WRONLY);
  ASSERT_GE(Fd, 0);
  EXPECT_EQ(::pwrite(Fd, Bytes.data(), Bytes.size(), At), static_cast<ssize_t>(Bytes.size()));
  ::close(Fd);
}

}  // namespace

// The check of the stream a handle took, closed (by the name) and open through the
// descriptor it was given, after every change a file meets while it is loaded or played:
// what keeps the stream reads on, what the decoder would read otherwise is a change.
TEST_F(DecoderTest, CheckTellsAChangedStreamFromChangesAroundIt) {
  const Fixture& F = EncodedSweep();
  const std::vector<uint8_t> Tagged = WithTitle(F.Mp3, "Title");
  const size_t Size = Tagged.size();
  struct Case {
    const char* Name;
    std::function<void(const std::string& File)> Change;
    int32_t Closed;  // the check with the file closed
    int32_t Open;    // with it open, three quarters of it read
  };
  const std::vector<Case> Cases = {
      {"a tag appended", [&](const std::string& N) { AppendFile(N, WithTitle({}, "Another")); }, MPEG_ERR_NONE,
       MPEG_ERR_NONE},
      {"its title edited in place", [&](const std::string& N) { WriteAt(N, {'N', 'e', 'w'}, Size - 125); },
       MPEG_ERR_NONE, MPEG_ERR_NONE},
      {"rewritten at another sample rate", [&](const std::string& N) { WriteFile(N, SweepIn(22050, 2)); },
       MPEG_ERR_CHANGED, MPEG_ERR_CHANGED},
      {"rewritten with another channel count", [&](const std::string& N) { WriteFile(N, SweepIn(44100, 1)); },
       MPEG_ERR_CHANGED, MPEG_ERR_CHANGED},
      {"its audio moved by a tag before it",
       [&](const std::string& N) {
         std::vector<uint8_t> Moved = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
         Moved.resize(30, 0);
         Moved.insert(Moved.end(), Tagged.begin(), Tagged.end());
         WriteFile(N, Moved);
       },
       MPEG_ERR_CHANGED, MPEG_ERR_CHANGED},
      // Ahead of where the open decoder reads: it would end there as if the music did.
      {"cut at seven eighths", [&](const std::string& N) { ::truncate(N.c_str(), Size * 7 / 8); },
       MPEG_ERR_CHANGED, MPEG_ERR_CHANGED},
      {"cut to a quarter, before where it reads", [&](const std::string& N) { ::truncate(N.c_str(), Size / 4); },
       MPEG_ERR_CHANGED, MPEG_ERR_CHANGED},
      // From a quarter on another stream, longer than the file was: only the frame the open
      // decoder stands at tells; closed, its start and its end still hold.
      {"rewritten from a quarter on at another rate",
       [&](const std::string& N) {
         WriteAt(N, SweepIn(22050, 2), Size / 4);
       },
       MPEG_ERR_NONE, MPEG_ERR_CHANGED},
  };
  for (const Case& C : Cases) {
    for (const bool Opened : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Opened ? ", open" : ", closed"));
      const std::string Name = Write("song.mp3", Tagged);
      ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
      const int Fd = ::open(Name.c_str(), O_RDONLY);
      ASSERT_GE(Fd, 0);
      std::vector<uint8_t> Pcm(F.Pcm.size() * 2 * 3 / 4);
      if (Opened) {
        ASSERT_EQ(Lib.OpenFileDescriptor(H, Fd), MPEG_ERR_NONE);
        ASSERT_GT(Lib.ReadDataBytes(H, Pcm.data(), static_cast<int32_t>(Pcm.size())), 0);
      }
      EXPECT_EQ(Lib.CheckFile(H), MPEG_ERR_NONE) << "before the change";
      C.Change(Name);
      EXPECT_EQ(Lib.CheckFile(H), Opened ? C.Open : C.Closed);
      EXPECT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
      ::close(Fd);
    }
  }
}

// The decoder reads the file the caller opened, wherever its name leads by the time it opens.
TEST_F(DecoderTest, OpenByDescriptorDecodesTheFileTheDescriptorReads) {
  const Fixture& F = EncodedSweep();
  const std::string Name = Write("song.mp3", F.Mp3);
  ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Whole = ReadAll(8192);
  ASSERT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.SetPosition(H, 0), MPEG_ERR_NONE);

  const int Fd = ::open(Name.c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  // The same stream, other music: only the descriptor tells the two apart.
  std::vector<uint8_t> Other = F.Mp3;
  for (size_t I = Other.size() / 3; I < Other.size(); I += 97) Other[I] ^= 0x10;
  WriteFile(Dir.File("other.mp3"), Other);
  std::filesystem::rename(Dir.File("other.mp3"), Name);
  EXPECT_EQ(Lib.OpenFileDescriptor(H, -1), MPEG_ERR_BAD_PARAMETER);
  ASSERT_EQ(Lib.OpenFileDescriptor(H, Fd), MPEG_ERR_NONE);
  ::close(Fd);  // the decoder reads through its own duplicate
  EXPECT_EQ(ReadAll(8192), Whole);
}

// The check of what the open decoder read: a rewrite of those bytes in place, whatever its
// date, is a change; a tag appended, a rename over the name or a delete is none (the decoder
// reads the file it opened). Closed, there is nothing to check.
TEST_F(DecoderTest, CheckReadTellsWhetherTheFileStillHoldsWhatWasRead) {
  const Fixture& F = EncodedSweep();
  struct Case {
    const char* Name;
    std::function<void(const std::string& File)> Change;
    int32_t Result;
  };
  const std::vector<Case> Cases = {
      {"a tag appended", [](const std::string& N) { AppendFile(N, WithTitle({}, "Tag")); }, MPEG_ERR_NONE},
      {"renamed over", [&](const std::string& N) {
         WriteFile(N + ".new", SweepIn(22050, 2));
         std::filesystem::rename(N + ".new", N);
       }, MPEG_ERR_NONE},
      {"deleted", [](const std::string& N) { std::filesystem::remove(N); }, MPEG_ERR_NONE},
      {"its bytes rewritten in place", [&](const std::string& N) {
         std::vector<uint8_t> Other = F.Mp3;
         for (size_t I = Other.size() / 2; I < Other.size(); I += 61) Other[I] ^= 0x01;
         WriteAt(N, Other, 0);
       }, MPEG_ERR_CHANGED},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Name = Write("song.mp3", F.Mp3);
    ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
    ASSERT_EQ(Lib.SetPosition(H, 0), MPEG_ERR_NONE);
    EXPECT_EQ(Lib.CheckRead(H), MPEG_ERR_NOT_OPEN);
    ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
    ReadAll(8192);
    EXPECT_EQ(Lib.CheckRead(H), MPEG_ERR_NONE) << "before the change";
    C.Change(Name);
    EXPECT_EQ(Lib.CheckRead(H), C.Result);
    EXPECT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  }
}

namespace {

// The descriptors this process holds open.
size_t OpenDescriptors() {
  size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) ++Count;
  return Count;
}

}  // namespace

// A position held while closed that the open can't seek to (the file rewritten after its name
// was set, and scanned again: its stream now ends before that frame) fails the open, and the
// open leaves nothing behind: no descriptor, no decoder. The next open, by another descriptor,
// decodes through that one.
TEST_F(DecoderTest, AnOpenThatCannotSeekToTheHeldPositionLeavesNothingOpen) {
  const Fixture& F = EncodedSweep();
  const size_t Size = F.Mp3.size();
  const std::string Name = Write("song.mp3", F.Mp3);
  ASSERT_EQ(Lib.SetFileName(H, Name.c_str()), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFile(H), MPEG_ERR_NONE);
  const auto Whole = ReadAll(8192);
  ASSERT_EQ(Lib.CloseFile(H), MPEG_ERR_NONE);
  const int32_t Held = 60;
  ASSERT_EQ(Lib.SetPosition(H, Held), MPEG_ERR_NONE);
  // Zeros from a quarter on, the file as long as it was.
  WriteAt(Name, std::vector<uint8_t>(Size - Size / 4, 0), static_cast<off_t>(Size / 4));
  ASSERT_EQ(Lib.ScanFile(H, 1, 0, 0), MPEG_ERR_NONE);
  MPEG_FILE_INFO Info{};
  ASSERT_EQ(Lib.GetFileInfo(H, &Info), MPEG_ERR_NONE);
  const int32_t Frames = Info.Frames;  // a copy: the record is packed
  ASSERT_LT(Frames, Held);

  const int Rewritten = ::open(Name.c_str(), O_RDONLY);
  ASSERT_GE(Rewritten, 0);
  const size_t Before = OpenDescriptors();
  EXPECT_EQ(Lib.OpenFileDescriptor(H, Rewritten), MPEG_ERR_BAD_POSITION);
  EXPECT_EQ(OpenDescriptors(), Before) << "no descriptor left open";
  EXPECT_EQ(Lib.CheckRead(H), MPEG_ERR_NOT_OPEN) << "no decoder left open";
  EXPECT_EQ(Lib.GetPosition(H), Held) << "the position is still held";
  ::close(Rewritten);

  // The stream whole, through a descriptor of another file, from its start.
  const int Other = ::open(Write("whole.mp3", F.Mp3).c_str(), O_RDONLY);
  ASSERT_GE(Other, 0);
  ASSERT_EQ(Lib.SetPosition(H, 0), MPEG_ERR_NONE);
  ASSERT_EQ(Lib.OpenFileDescriptor(H, Other), MPEG_ERR_NONE);
  ::close(Other);
  EXPECT_EQ(ReadAll(8192), Whole);
}
