/*
 * Tests the ADPCM converter fed by a source that hands out data in pieces of at most a given size.
 * Chain builds source and converter under one owner, Run opens then starts the converter, and
 * PullAll pulls into fixed-size buffers until the converter reports no more. MS ADPCM and
 * step-index output is checked against the decoder functions called directly, across piece and
 * buffer sizes. Formats the converter cannot decode must refuse Open, yet pass through unchanged
 * once it is disabled.
 */
#include "media/adpcm_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"

namespace {

using namespace chaintest;
using Bytes = std::vector<std::uint8_t>;

// A source that serves its data in pieces of at most MaxPiece bytes, in a given format.
class TPieceSource : public TMMDSPComponent {
 public:
  TPieceSource(TComponent* Owner, Bytes Data, std::size_t MaxPiece)
      : TMMDSPComponent(Owner), data_(std::move(Data)), maxPiece_(MaxPiece) {}
  bool PublishesLink(std::string_view Name) const override { return Name == "Output"; }
  // Rewind restarts serving from the first byte, and is used with the converter's Reset to replay
  // a stream.
  void Rewind() { pos_ = 0; }
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    // Each load copies the least of the buffer length, MaxPiece and the bytes left. For example,
    // 1000 bytes with MaxPiece 333 and large buffers arrive as 333, 333, 333, 1.
    const std::size_t n = std::min({static_cast<std::size_t>(lpWaveHdr->dwBufferLength), maxPiece_, data_.size() - pos_});
    std::memcpy(lpWaveHdr->lpData, data_.data() + pos_, n);
    pos_ += n;
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(n);
    // More turns false with the load that serves the last byte, and later loads give 0 bytes.
    MoreBuffers = pos_ < data_.size();
  }

 private:
  Bytes data_;
  std::size_t maxPiece_;
  std::size_t pos_ = 0;
};

// Builds an MS ADPCM record at 22050 Hz, where cbSize 32 is the two 16-bit counts plus seven
// 4-byte coefficient pairs.
std::vector<std::uint8_t> MsAdpcmFormatBytes(WORD channels, WORD align, WORD spb) {
  ADPCMWAVEFORMAT f{};
  f.wfx = {WAVE_FORMAT_ADPCM, channels, 22050, 11155, align, 4, 32};
  f.wSamplesPerBlock = spb;
  f.wNumCoef = 7;
  std::memcpy(f.aCoef, MsAdpcmCoefficients, sizeof(f.aCoef));
  const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
  return Bytes(p, p + sizeof(f));
}

// A minimal record at 8000 Hz, with nAvgBytesPerSec equal to 8000 times the block align and no
// extra bytes.
WAVEFORMATEX Plain(WORD tag, WORD channels, WORD bits, WORD align) {
  return {tag, channels, 8000, 8000u * align, align, bits, 0};
}

// The same seed gives the same bytes, so every run decodes identical input.
Bytes Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// MS ADPCM blocks with valid predictors and random codes.
Bytes MsBlocks(int blocks, int align, int channels, unsigned seed) {
  Bytes b = Noise(static_cast<std::size_t>(blocks) * align, seed);
  for (int k = 0; k < blocks; ++k) {
    // The first byte per channel in a block header is its predictor index, and mod 7 keeps it
    // among the seven coefficient pairs.
    for (int c = 0; c < channels; ++c) b[static_cast<std::size_t>(k) * align + c] %= 7;
  }
  return b;
}

struct Chain {
  // The owner is declared first, so it exists before the constructor creates source and converter
  // with it.
  TComponentPtr<TComponent> owner = MakeOwner();
  TPieceSource* source = nullptr;
  TMMADPCMConverter* converter = nullptr;

  Chain(const void* format, Bytes data, std::size_t piece) {
    source = new TPieceSource(owner.get(), std::move(data), piece);
    source->SetWaveFormat(static_cast<const WAVEFORMATEX*>(format));
    converter = new TMMADPCMConverter(owner.get());
    converter->SetInput(source);
  }
  void Run() {
    converter->Open();
    converter->Start();
  }
  Bytes PullAll(std::size_t bufferBytes) {
    Bytes out;
    TTestBuffer buffer(bufferBytes);
    bool more = true;
    // The guard caps pulls at 100000, and a failed pull also ends reading, keeping only the bytes
    // recorded before it.
    for (int guard = 0; more && guard < 100000; ++guard) {
      if (!PullInto(converter, buffer, more)) break;
      out.insert(out.end(), buffer.Data.begin(), buffer.Data.begin() + buffer.Header.wh.dwBytesRecorded);
    }
    return out;
  }
};

TEST(ADPCMConverter, DecodesMsAdpcmTheSameWhateverThePieceAndBufferSizes) {
  const Bytes format = MsAdpcmFormatBytes(2, 64, 52);
  // Twenty blocks and a last block cut short, as at the end of a file.
  Bytes data = MsBlocks(21, 64, 2, 7);
  data.resize(20 * 64 + 30);
  const WAVEFORMATEX pcm16 = Plain(1, 2, 16, 4);
  // Capacity for 21 full blocks: 52 samples per block times 4 bytes per 16-bit stereo frame.
  Bytes expected(21 * 52 * 4);
  expected.resize(static_cast<std::size_t>(DecodeMsAdpcm(reinterpret_cast<const WAVEFORMATEX*>(format.data()), &pcm16,
                                                         data.data(), static_cast<std::int64_t>(data.size()),
                                                         expected.data(), static_cast<std::int64_t>(expected.size()))));
  // The 30-byte last block decodes to 18 frames. Its 14-byte stereo header gives 2, and each of
  // its 16 remaining bytes gives one frame of two 4-bit codes.
  ASSERT_EQ(expected.size(), (20 * 52 + 18) * 4u);

  // Pairs of piece and buffer size: the whole input at once, odd sizes, pieces smaller than a
  // block, and 6-byte buffers that split 4-byte frames.
  for (auto [piece, buffer] : {std::pair<std::size_t, std::size_t>{100000, 100000}, {333, 1000}, {7, 64}, {64, 6}}) {
    Chain chain(format.data(), data, piece);
    const WAVEFORMATEX* out = chain.converter->GetWaveFormat();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(out->wBitsPerSample, 16);
    EXPECT_EQ(out->nChannels, 2);
    chain.Run();
    EXPECT_EQ(chain.PullAll(buffer), expected) << "pieces of " << piece << ", buffers of " << buffer;
  }
}

TEST(ADPCMConverter, StepIndexStreamsInEightBitsAndResetRestartsTheState) {
  const WAVEFORMATEX format = Plain(WAVE_FORMAT_STEPINDEX_B, 2, 4, 1);
  const Bytes data = Noise(5000, 11);
  TADPCMState state;
  // Each of the 5000 input bytes gives one stereo frame, which is two 16-bit samples.
  std::vector<std::int16_t> wide(2 * 4096 + 2 * 904);
  // The converter pulls 4096-byte blocks; the byte order restarts with each.
  DecodeStepIndexStereoB(state, 4096, wide.data(), data.data());
  DecodeStepIndexStereoB(state, 904, wide.data() + 2 * 4096, data.data() + 4096);
  Bytes expected;
  // 8-bit output is the 16-bit sample divided by 256 towards zero, plus 128.
  for (std::int16_t s : wide) expected.push_back(static_cast<std::uint8_t>(s / 256 + 128));

  Chain chain(&format, data, 100000);
  // The bit length is set before Run, so the output format already reports 8 bits.
  chain.converter->SetBitLength(TMMBits::b8Bit);
  EXPECT_EQ(chain.converter->GetWaveFormat()->wBitsPerSample, 8);
  chain.Run();
  EXPECT_EQ(chain.PullAll(3000), expected);

  chain.source->Rewind();
  // Reset must clear the decoder state, and with the source rewound the same bytes must follow.
  chain.converter->Reset();
  EXPECT_EQ(chain.PullAll(3000), expected) << "after Reset the stream decodes from the start state";
}

TEST(ADPCMConverter, FormatsItCannotDecodePassThroughUnderTheirOwnLabel) {
  struct Case {
    const char* name;
    Bytes format;
  };
  const WAVEFORMATEX floatFormat = Plain(3, 2, 32, 8);
  const WAVEFORMATEX stepIndexFiveChannels = Plain(WAVE_FORMAT_STEPINDEX_A, 5, 4, 3);
  const auto bytes = [](const WAVEFORMATEX& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    return Bytes(p, p + sizeof(f));
  };
  const Case cases[] = {
      {"32-bit float", bytes(floatFormat)},
      {"five channels of MS ADPCM", MsAdpcmFormatBytes(5, 512, 100)},
      {"MS ADPCM blocks too small for their samples", MsAdpcmFormatBytes(1, 512, 2000)},
      {"step-index with five channels", bytes(stepIndexFiveChannels)},
  };
  for (const Case& c : cases) {
    const Bytes data = Noise(1000, 3);
    Chain chain(c.format.data(), data, 100000);
    // Each input is seen as needing decoding that cannot be done, and the output format keeps the
    // input's own tag.
    EXPECT_TRUE(chain.converter->GetNeedsDecoding()) << c.name;
    EXPECT_FALSE(chain.converter->GetCanDecode()) << c.name;
    const WAVEFORMATEX* out = chain.converter->GetWaveFormat();
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(out->wFormatTag, reinterpret_cast<const WAVEFORMATEX*>(c.format.data())->wFormatTag) << c.name;
    try {
      chain.converter->Open();
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EMMADPCMError& e) {
      EXPECT_EQ(e.Message(), "Unable to convert to destination format");
    }
    // Once disabled, the converter passes the 1000 noise bytes through unchanged, even though Open
    // refused while it was enabled.
    chain.converter->SetEnabled(false);
    chain.Run();
    EXPECT_EQ(chain.PullAll(4096), data) << c.name;
  }
}

TEST(ADPCMConverter, DisablingADecodingConverterRelabelsTheData) {
  // Two mono blocks of 256 bytes with 500 samples each, where only the enabled flag changes the
  // reported tag.
  const Bytes format = MsAdpcmFormatBytes(1, 256, 500);
  Chain chain(format.data(), MsBlocks(2, 256, 1, 5), 100000);
  EXPECT_EQ(chain.converter->GetWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
  chain.converter->SetEnabled(false);
  EXPECT_EQ(chain.converter->GetWaveFormat()->wFormatTag, WAVE_FORMAT_ADPCM);
  chain.converter->SetEnabled(true);
  EXPECT_EQ(chain.converter->GetWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
}

// Each 8192-byte block arrives over two 5000-byte pieces, so it must be gathered across reads. Two
// blocks of 16370 16-bit samples give 65480 bytes.
TEST(ADPCMConverter, BlocksLargerThanOneReadDecodeWithoutOverrun) {
  const Bytes format = MsAdpcmFormatBytes(1, 8192, 16370);
  const Bytes data = MsBlocks(2, 8192, 1, 9);
  Chain chain(format.data(), data, 5000);
  chain.Run();
  EXPECT_EQ(chain.PullAll(10000).size(), 2u * 16370 * 2);
}

}  // namespace
