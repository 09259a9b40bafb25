/*
 * Exercises TMMWaveFile both as a recording sink and as a playing source. Sink tests build a
 * TSinkChain of fake source, wave file sink and capture sink, then call Open, Start, pushes or
 * pulls, and Close in that order before reading the written file back through the wavefixture
 * helpers. They cover whole writes, appending to existing files, silence for empty recordings, and
 * a full or refusing disk. Source tests cover looping, silence before Start, and probing files by
 * name and content. The free-space hook is a process-wide static, so the test that swaps it must
 * put the old one back.
 */
#include "media/wave_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"
#include "media/file_size_limit.h"
#include "media/wave_fixture.h"
#include "support/temp_dir.h"

namespace {

using chaintest::TTestBuffer;
using wavefixture::Bytes;

// Block align is whole bytes per sample times channels, so 16-bit stereo gives 2 * 2 = 4 and, at
// 44100 Hz, 176400 bytes a second; 24-bit stereo gives 6. Bits below 8 would make the block align
// 0 by integer division.
WAVEFORMATEX FormatOf(WORD Tag, WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  F.wFormatTag = Tag;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  F.nBlockAlign = static_cast<WORD>(Bits / 8 * Channels);
  F.nAvgBytesPerSec = Rate * F.nBlockAlign;
  F.wBitsPerSample = Bits;
  return F;
}

// A recording sink fed by a fake source, its output captured.
struct TSinkChain {
  // Owner is already built here because default member initializers run before the body.
  // SetFileMustExist(false) lets Open create a file that isn't there yet. Every component is
  // created with Owner as its owner and is kept only as a raw pointer, so the chain never deletes
  // any of them itself.
  explicit TSinkChain(const std::string& Name, const WAVEFORMATEX& Format, std::vector<std::uint8_t> Data = {}) {
    Source = new chaintest::TFakeSource(Owner.get(), "Source", nullptr, std::move(Data));
    Source->SetWaveFormat(&Format);
    Sink = new TMMWaveFile(Owner.get());
    Sink->GetWave()->SetFileMustExist(false);
    Sink->GetWave()->SetFileName(Name);
    Sink->SetInput(Source);
    Capture = new chaintest::TCaptureSink(Owner.get(), "Capture", nullptr);
    Sink->SetOutput(Capture);
    // Counting closes lets tests check that a failed write closes the sink exactly once.
    Sink->OnClose = [this](TObject*) { ++Closes; };
  }
  // Imitates a source pushing one full buffer: the header points at the buffer's own bytes and
  // reports all of them recorded. The buffer dies when Push returns, so the sink must have taken
  // the data during BufferReady.
  void Push(const Bytes& Data) {
    TTestBuffer Buffer(Data.size());
    Buffer.Data = Data;
    Buffer.Header.wh.lpData = reinterpret_cast<char*>(Buffer.Data.data());
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Data.size());
    Sink->BufferReady(Buffer.Hdr());
  }
  // Declared first so that it is initialized before the constructor body calls Owner.get().
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  chaintest::TFakeSource* Source;
  TMMWaveFile* Sink;
  chaintest::TCaptureSink* Capture;
  int Closes = 0;
};

class WaveFileSink : public ::testing::Test {
 protected:
  testsupport::TempDir Dir;
  std::string Out = Dir.File("out.wav");
};

// 1000 ramp samples make 2000 bytes, pushed as four 500-byte pieces; both the file's data chunk
// and the downstream capture must hold all 2000 bytes in order.
TEST_F(WaveFileSink, WritesEveryPushedBufferAndPassesItOn) {
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000));
  Chain.Sink->Open();
  Chain.Sink->Start();
  const Bytes Data = wavefixture::RampMono16(1000);
  for (std::size_t At = 0; At < Data.size(); At += 500)
    Chain.Push(Bytes(Data.begin() + static_cast<std::ptrdiff_t>(At), Data.begin() + static_cast<std::ptrdiff_t>(At + 500)));
  Chain.Sink->Close();
  EXPECT_EQ(wavefixture::DataOf(Out), Data);
  EXPECT_EQ(Chain.Capture->Captured, Data);
  EXPECT_FALSE(Chain.Sink->GetWriteFailed());
  EXPECT_EQ(Chain.Closes, 1);
}

// Pull mode: with no output the sink is driven by PullInto, which draws from the fake source
// through the sink in 256-byte buffers until it reports no more. The 700 samples are 1400 bytes,
// so the file must end up with exactly those bytes.
TEST_F(WaveFileSink, WritesWhatItPullsFromItsInput) {
  const Bytes Data = wavefixture::RampMono16(700);
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000), Data);
  Chain.Sink->SetOutput(nullptr);
  Chain.Sink->Open();
  Chain.Sink->Start();
  TTestBuffer Buffer(256);
  bool More = true;
  while (More) chaintest::PullInto(Chain.Sink, Buffer, More);
  Chain.Sink->Close();
  EXPECT_EQ(wavefixture::DataOf(Out), Data);
}

// Expected contents per case: four bytes of 128 for unsigned 8-bit mono, one 4-byte zero block for
// 16-bit stereo, one 6-byte zero block for 24-bit stereo, and no data bytes at all for format tag
// 6.
TEST_F(WaveFileSink, AFileClosedWithoutDataHoldsOneBlockOfSilence) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    Bytes Data;
  };
  const Case Cases[] = {
      {"8-bit PCM", FormatOf(WAVE_FORMAT_PCM, 8, 1, 8000), Bytes(4, 128)},
      {"16-bit stereo", FormatOf(WAVE_FORMAT_PCM, 16, 2, 44100), Bytes(4, 0)},
      {"24-bit stereo", FormatOf(WAVE_FORMAT_PCM, 24, 2, 48000), Bytes(6, 0)},
      {"A-law", FormatOf(6, 8, 1, 8000), Bytes{}},
  };
  // Each case writes over the same Out file with a fresh chain.
  for (const Case& C : Cases) {
    TSinkChain Chain(Out, C.Format);
    Chain.Sink->Open();
    Chain.Sink->Close();
    EXPECT_EQ(wavefixture::DataOf(Out), C.Data) << C.Name;
    EXPECT_FALSE(Chain.Sink->GetWriteFailed()) << C.Name;
  }
}

// The file starts with 100 ramp samples; with overwriting off, the three pushed samples must land
// after them.
TEST_F(WaveFileSink, AppendsToAnExistingFileWhenNotOverwriting) {
  wavefixture::WriteWav(Out, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(100));
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000));
  Chain.Sink->SetOverwriteExisting(false);
  Chain.Sink->Open();
  Chain.Sink->Start();
  const Bytes More = wavefixture::Samples16({-1, -2, -3});
  Chain.Push(More);
  Chain.Sink->Close();
  Bytes Expected = wavefixture::RampMono16(100);
  Expected.insert(Expected.end(), More.begin(), More.end());
  EXPECT_EQ(wavefixture::DataOf(Out), Expected);
}

// Appending keeps whatever the file held, however short, and only in the file's own format:
// a file of another format is refused before a byte is written.
TEST_F(WaveFileSink, AppendsOnlyToAFileOfItsOwnFormat) {
  const Bytes More = wavefixture::Samples16({-1, -2, -3});
  struct Case {
    const char* Name;
    riffbytes::Format Format;
    Bytes Old;
    bool Appends;
  };
  const Case Cases[] = {
      {"no samples", riffbytes::Pcm(16, 1, 8000), {}, true},
      {"less than a millisecond", riffbytes::Pcm(16, 1, 8000), wavefixture::Samples16({5, 6, 7}), true},
      {"16-bit stereo 44.1 kHz", riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16({5, 6, 7, 8}), false},
      {"8-bit mono 8 kHz", riffbytes::Pcm(8, 1, 8000), Bytes{1, 2, 3, 4}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    wavefixture::WriteWav(Out, C.Format, C.Old);
    // The snapshot is taken before the sink exists, so the refusal cases compare against the file
    // exactly as it was written.
    const Bytes File = riffbytes::ReadFile(Out);
    TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000));
    // In milliseconds, the three-sample case lasts 3 / 8000 s = 0.375 ms, under one unit of the
    // time format, yet its samples must survive the append.
    Chain.Sink->GetWave()->SetTimeFormat(TMMTimeFormats::tfMillisecond);
    Chain.Sink->SetOverwriteExisting(false);
    if (!C.Appends) {
      EXPECT_THROW(Chain.Sink->Open(), EMMWaveError);
      EXPECT_FALSE(Chain.Sink->IsOpened());
      EXPECT_EQ(riffbytes::ReadFile(Out), File) << "the file was changed";
      continue;
    }
    Chain.Sink->Open();
    Chain.Sink->Start();
    Chain.Push(More);
    Chain.Sink->Close();
    EXPECT_EQ(wavefixture::DataOf(Out), riffbytes::Cat({C.Old, More}));
  }
}

// Appending grows the data chunk in place. A file where that would lose something is
// refused before a byte is written; chunks after the data that completing the file writes
// again are kept.
TEST_F(WaveFileSink, AppendsOnlyWhereTheDataCanGrowWithoutLoss) {
  using namespace riffbytes;
  // Every case except the first places this fmt chunk before the data; After is what follows the
  // data.
  const Bytes Fmt = Chunk("fmt ", FmtBody(Pcm(16, 1, 8000)));
  const Bytes Old = wavefixture::RampMono16(100);
  const Bytes More = wavefixture::Samples16({-1, -2, -3});
  // A bitmap header claiming 2^31 - 1 square pixels of 65535 bits: its size overflowed.
  Bytes Dib;
  // These three 32-bit fields are the header size (40), the width and the height.
  for (std::uint32_t Field : {40u, 0x7FFFFFFFu, 0x7FFFFFFFu}) Put32(Dib, Field);
  Put16(Dib, 1);
  Put16(Dib, 0xFFFF);
  // Six zero dwords complete the 40-byte header: 4 + 4 + 4 + 2 + 2 + 6 * 4 = 40.
  for (int Field = 0; Field < 6; ++Field) Put32(Dib, 0);
  // Six bytes of 0x5A follow, far fewer than the header's dimensions would need.
  Dib.resize(Dib.size() + 6, 0x5A);
  struct Case {
    const char* Name;
    Bytes Before, After;  // the chunks around the data; After is kept when appending
    bool Appends;
  };
  // Refused layouts are data before fmt, an empty data chunk ahead of the real one, and a cue
  // chunk or a second data chunk after it. An INFO list or a DISP bitmap after the data is
  // accepted.
  const Case Cases[] = {
      {"data before fmt", {}, Fmt, false},
      {"an empty data chunk before", Cat({Fmt, Chunk("data", {})}), {}, false},
      {"a cue chunk after", Fmt, Chunk("cue ", Bytes(28, 1)), false},
      {"a second data chunk after", Fmt, Chunk("data", Bytes(8, 1)), false},
      {"INFO after", Fmt, InfoList({{"INAM", "Take"}}), true},
      {"a bitmap after", Fmt, DispChunk(CF_DIB, Dib), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The file is RIFF WAVE made of Before, a data chunk of 100 ramp samples, then After.
    const Bytes File = Riff("WAVE", Cat({C.Before, Chunk("data", Old), C.After}));
    WriteFile(Out, File);
    TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000));
    Chain.Sink->SetOverwriteExisting(false);
    if (!C.Appends) {
      try {
        Chain.Sink->Open();
        ADD_FAILURE() << "appended";
      } catch (const EMMWaveError& E) {
        // The message text is part of what is checked, not only the exception type.
        EXPECT_STREQ(E.what(), "Unable to open wave file");
      }
      EXPECT_EQ(ReadFile(Out), File);
      continue;
    }
    Chain.Sink->Open();
    Chain.Sink->Start();
    Chain.Push(More);
    Chain.Sink->Close();
    EXPECT_FALSE(Chain.Sink->GetWriteFailed());
    EXPECT_EQ(wavefixture::DataOf(Out), Cat({Old, More}));
    const Bytes Now = ReadFile(Out);
    // std::search accepts After's bytes anywhere in the new file, so the chunk must be kept but
    // may have moved.
    EXPECT_NE(std::search(Now.begin(), Now.end(), C.After.begin(), C.After.end()), Now.end()) << "kept";
  }
}

// The free-space check of the sink, answering "full" once the limit is passed.
std::int64_t FreeBytesLeft = 0;
// Reports room only while the fake budget covers the requested byte count.
bool FakeFreeSpace(const std::string&, std::int64_t Bytes) { return FreeBytesLeft >= Bytes; }

// The hook is swapped before Open and restored before the expectations run, so later tests see the
// real check again.
TEST_F(WaveFileSink, AFullDiskClosesTheFileWithWhatItGotAndRaises) {
  const auto Old = TMMCustomWaveFile::SetFreeSpaceCheck(&FakeFreeSpace);
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 1, 8000));
  Chain.Sink->Open();
  Chain.Sink->Start();
  // The margin is derived from the sink's own I/O buffer size, so the numbers below hold whatever
  // that size is.
  const std::int64_t Margin = Chain.Sink->GetWave()->GetIOBufferSize() + 10240;
  // Room for exactly one buffer of 1000 bytes beyond the margin.
  FreeBytesLeft = Margin + 1000;
  const Bytes First = wavefixture::RampMono16(500);
  Chain.Push(First);
  // One byte short of the second 1000-byte buffer, so this push must fail while the first
  // succeeded.
  FreeBytesLeft = Margin + 999;
  try {
    Chain.Push(wavefixture::RampMono16(500));
    ADD_FAILURE() << "no error";
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "Error writing wave file");
  }
  TMMCustomWaveFile::SetFreeSpaceCheck(Old);
  EXPECT_TRUE(Chain.Sink->GetWriteFailed());
  EXPECT_FALSE(Chain.Sink->IsOpened());
  EXPECT_EQ(Chain.Closes, 1);
  // The file must be complete and hold exactly the first 1000 bytes.
  EXPECT_EQ(wavefixture::DataOf(Out), First) << "the file is complete with what came before";
}

// A file whose completion failed still holds sizes true to the whole blocks that reached it,
// the data ending the file's RIFF chunk, so that any reader finds the audio.
void ExpectSizesTrueToTheData(const std::string& Name, std::uint32_t BlockAlign) {
  // With the data chunk last, the RIFF size counts every byte after its own 8-byte header up to
  // the data's end. For a canonical 44-byte header and 100 data bytes that is 44 + 100 - 8 = 136.
  const wavefixture::TSizeFields Sizes = wavefixture::SizeFieldsOf(Name);
  EXPECT_GT(Sizes.Data, 0u);
  EXPECT_EQ(Sizes.Data % BlockAlign, 0u);
  EXPECT_EQ(Sizes.Riff, Sizes.DataOffset + Sizes.Data - 8);
  EXPECT_LE(Sizes.DataOffset + Sizes.Data, riffbytes::ReadFile(Name).size());
}

// A 64 KiB file limit with an 8 KiB I/O buffer and 4096-byte pushes of 16-bit stereo. Up to 64
// pushes (256 KiB) must hit the limit, and the loop stops at the first raise.
TEST_F(WaveFileSink, AWriteTheFileSystemRefusesRaisesAndMarksTheFileFailed) {
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 2, 44100));
  Chain.Sink->GetWave()->SetIOBufferSize(8192);
  Chain.Sink->Open();
  Chain.Sink->Start();
  bool Raised = false;
  {
    // The limit lives only inside this block, so the checks that follow read the file without it.
    filelimit::TFileSizeLimit Limit(64 * 1024);
    for (int I = 0; I < 64 && !Raised; ++I) {
      try {
        Chain.Push(Bytes(4096, 1));
      } catch (const EMMWaveError&) {
        Raised = true;
      }
    }
  }
  EXPECT_TRUE(Raised);
  EXPECT_TRUE(Chain.Sink->GetWriteFailed());
  EXPECT_FALSE(Chain.Sink->IsOpened());
  // 4 is the block align of 16-bit stereo; the data must be whole frames of the 1-bytes that were
  // pushed.
  ExpectSizesTrueToTheData(Out, 4);
  const Bytes Data = wavefixture::DataOf(Out);
  EXPECT_EQ(Data, Bytes(Data.size(), 1));
}

// The 40000 bytes (10000 frames) stay in the 64 KiB buffer until Close writes them out under a
// 1024-byte limit. Close must mark the file failed but still leave block-aligned sizes behind.
TEST_F(WaveFileSink, ACloseThatCannotCompleteTheFileMarksItFailed) {
  TSinkChain Chain(Out, FormatOf(WAVE_FORMAT_PCM, 16, 2, 44100));
  Chain.Sink->GetWave()->SetIOBufferSize(65536);
  Chain.Sink->Open();
  Chain.Sink->Start();
  // Everything fits the I/O buffer; the disk refuses it only when it is written out.
  Chain.Push(Bytes(40000, 1));
  {
    filelimit::TFileSizeLimit Limit(1024);
    Chain.Sink->Close();
  }
  EXPECT_TRUE(Chain.Sink->GetWriteFailed());
  ExpectSizesTrueToTheData(Out, 4);
}

class WaveFileSource : public ::testing::Test {
 protected:
  testsupport::TempDir Dir;
  std::string Ramp = Dir.File("ramp.wav");
  // The source fixture is a 16-bit mono file at 8 kHz holding 100 ramp samples, 200 data bytes.
  void SetUp() override { wavefixture::WriteWav(Ramp, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(100)); }
};

// A loop count of 2 plays the 200-byte file three times, 600 bytes in all, with OnLooping and a
// LoopRestarted mark on two occasions each. The cap of 100 pulls keeps a source that never ends
// from hanging the test.
TEST_F(WaveFileSource, LoopsAsOftenAsTheHeaderAsks) {
  auto Owner = chaintest::MakeOwner();
  auto* Source = new TMMWaveFile(Owner.get());
  Source->SetFileName(Ramp);
  int Loops = 0;
  Source->OnLooping = [&](TObject*) { ++Loops; };
  Source->Open();
  Source->Start();
  TTestBuffer Buffer(64);
  Buffer.Header.Looping = MMTrue;
  Buffer.Header.LoopCount = 2;
  Buffer.Header.LoopsLeft = 2;
  Bytes All;
  int Restarts = 0;
  bool More = true;
  for (int Pulls = 0; More && Pulls < 100; ++Pulls) {
    // Cleared before each pull, so a set flag means the restart happened in that pull.
    Buffer.Header.LoopRestarted = 0;
    chaintest::PullInto(Source, Buffer, More);
    All.insert(All.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
    if (Buffer.Header.LoopRestarted) ++Restarts;
  }
  Bytes Expected;
  for (int I = 0; I < 3; ++I) {
    const Bytes R = wavefixture::RampMono16(100);
    Expected.insert(Expected.end(), R.begin(), R.end());
  }
  EXPECT_EQ(All, Expected);
  EXPECT_EQ(Loops, 2);
  EXPECT_EQ(Restarts, 2);
  Source->Close();
}

// After Open but before Start, a pull fills all 32 bytes with 128, the 8-bit silence value, and
// still reports more to come. Only after Start do the file's samples (all 200) arrive.
TEST_F(WaveFileSource, PlaysSilenceUntilStarted) {
  const std::string Eight = Dir.File("eight.wav");
  wavefixture::WriteWav(Eight, riffbytes::Pcm(8, 1, 8000), Bytes(100, 200));
  auto Owner = chaintest::MakeOwner();
  auto* Source = new TMMWaveFile(Owner.get());
  Source->SetFileName(Eight);
  Source->Open();
  TTestBuffer Buffer(32);
  bool More = false;
  chaintest::PullInto(Source, Buffer, More);
  EXPECT_TRUE(More);
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, 32u);
  EXPECT_EQ(Buffer.Data, Bytes(32, 128));
  Source->Start();
  chaintest::PullInto(Source, Buffer, More);
  EXPECT_EQ(Buffer.Data, Bytes(32, 200));
}

// WAV content is accepted under .WAV, .wav, .wa and no extension, but not under .mp3. Non-WAV
// content is refused even when named .wav. GetFileInfo reports the length in milliseconds and the
// file name as title, and fails on the junk file.
TEST_F(WaveFileSource, CanLoadByExtensionThenByContent) {
  const Bytes Wav = riffbytes::ReadFile(Ramp);
  struct Case {
    const char* Name;
    bool IsWav;
    bool Expected;
  };
  const Case Cases[] = {
      {"a.WAV", true, true}, {"b.wav", true, true}, {"c.wa", true, true},  {"d.mp3", true, false},
      {"noext", true, true}, {"junk", false, false}, {"e.wav", false, false},
  };
  for (const Case& C : Cases) {
    const std::string Name = Dir.File(C.Name);
    riffbytes::WriteFile(Name, C.IsWav ? Wav : Bytes(64, 'x'));
    EXPECT_EQ(TMMWaveFile::CanLoad(Name, nullptr, nullptr, 0), C.Expected) << C.Name;
  }
  TMMAudioFileInfo Info;
  ASSERT_TRUE(TMMWaveFile::GetFileInfo(Ramp, Info, false, nullptr, nullptr, 0));
  EXPECT_EQ(Info.FileType, TMMAudioFileType::ftWave);
  EXPECT_EQ(Info.Length, 13);  // 100 samples at 8 kHz: 12.5 ms, rounded
  EXPECT_EQ(Info.Title, "ramp.wav");
  EXPECT_FALSE(TMMWaveFile::GetFileInfo(Dir.File("junk"), Info, false, nullptr, nullptr, 0));
}

}  // namespace
