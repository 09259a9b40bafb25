/*
 * Converts between 16-bit linear samples and 8-bit A-law or mu-law codes, and wraps both
 * directions in a block codec whose block is one frame of one byte per channel. The tag, read once
 * at construction, picks the pair of scalar converters used for every channel.
 */
#include "platform/acm/g711.h"

#include <algorithm>

#include "platform/acm/msacm.h"

// Worked: 1000 gives magnitude 125 and segment 2 (64 ≤ 125 < 128), so the code is 0x20 | 15 =
// 0x2F, or 0xAF with the sign, stored as 0xFA; ALawToLinear turns it back into 1008.
BYTE LinearToALaw(std::int16_t Sample) {
  // 13-bit magnitude; negative samples use the one's complement so the code is symmetric.
  const BYTE Sign = Sample >= 0 ? 0x80 : 0x00;
  const int Magnitude = (Sample >= 0 ? Sample : ~Sample) >> 3;
  BYTE Code;
  if (Magnitude < 32) {
    Code = static_cast<BYTE>(Magnitude >> 1);
  } else {
    int Segment = 1;
    while (Magnitude >= (64 << (Segment - 1))) ++Segment;
    Code = static_cast<BYTE>((Segment << 4) | ((Magnitude >> Segment) & 0x0F));
  }
  return static_cast<BYTE>((Sign | Code) ^ 0x55);
}

std::int16_t ALawToLinear(BYTE Code) {
  Code ^= 0x55;
  const int Segment = (Code >> 4) & 7;
  const int Mantissa = Code & 0x0F;
  // The mantissa rebuilds the middle of its step: segment 2 and mantissa 15 give (30 + 33) << 1 =
  // 126, and scaling by 8 gives 1008.
  const int Magnitude = Segment == 0 ? Mantissa * 2 + 1 : (Mantissa * 2 + 33) << (Segment - 1);
  return static_cast<std::int16_t>((Code & 0x80) ? Magnitude * 8 : -Magnitude * 8);
}

namespace {
constexpr int kMuLawBias = 0x84;
constexpr int kMuLawClip = 32635;
}  // namespace

// Worked: -1000 becomes 1132 with the bias, segment 3 (1132 >> 11 is 0) and mantissa (1132 >> 6) &
// 15 = 1, stored inverted as 0x4E; MuLawToLinear gives -988. The clip keeps -32768 from becoming
// 32768 and keeps the biased value inside segment 7.
BYTE LinearToMuLaw(std::int16_t Sample) {
  const BYTE Sign = Sample < 0 ? 0x80 : 0x00;
  int Magnitude = std::min(Sample < 0 ? -static_cast<int>(Sample) : static_cast<int>(Sample), kMuLawClip);
  Magnitude += kMuLawBias;
  int Segment = 0;
  while (Segment < 7 && (Magnitude >> (Segment + 8)) != 0) ++Segment;
  const int Mantissa = (Magnitude >> (Segment + 3)) & 0x0F;
  return static_cast<BYTE>(~(Sign | (Segment << 4) | Mantissa));
}

std::int16_t MuLawToLinear(BYTE Code) {
  Code = static_cast<BYTE>(~Code);
  const int Segment = (Code >> 4) & 7;
  const int Magnitude = (((Code & 0x0F) << 3) + kMuLawBias) << Segment;
  return static_cast<std::int16_t>((Code & 0x80) ? kMuLawBias - Magnitude : Magnitude - kMuLawBias);
}

namespace {

class G711Codec final : public BlockCodec {
 public:
  G711Codec(WORD Channels, bool ALaw) : BlockCodec(Channels, 1, Channels), ALaw_(ALaw) {}

  std::uint32_t DecodeBlock(const BYTE* Block, std::uint32_t Bytes, std::int16_t* Frames) override {
    // A block shorter than one frame yields no frames.
    if (Bytes < Channels) return 0;
    for (WORD C = 0; C < Channels; ++C) Frames[C] = ALaw_ ? ALawToLinear(Block[C]) : MuLawToLinear(Block[C]);
    return 1;
  }
  void EncodeBlock(const std::int16_t* Frames, BYTE* Block) override {
    for (WORD C = 0; C < Channels; ++C) Block[C] = ALaw_ ? LinearToALaw(Frames[C]) : LinearToMuLaw(Frames[C]);
  }

 private:
  bool ALaw_;
};

}  // namespace

std::unique_ptr<BlockCodec> MakeG711Codec(const WAVEFORMATEX& Format) {
  return std::make_unique<G711Codec>(Format.nChannels, Format.wFormatTag == WAVE_FORMAT_ALAW);
}
