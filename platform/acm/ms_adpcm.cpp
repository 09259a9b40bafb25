/*
 * Decodes and encodes Microsoft ADPCM blocks. Each sample is predicted from the two before it with
 * a coefficient pair and corrected by a signed 4-bit code times an adaptive step.
 * MsAdpcmDecodeCode is the one step that decoder and encoder share, so the encoder's
 * reconstruction matches a decoder's. For each channel the encoder picks a starting step from the
 * first differences, tries every predictor in the format's table and keeps the codes that give the
 * least squared error.
 */
#include "platform/acm/ms_adpcm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/acm/format_tags.h"
#include "platform/win/byte_order.h"
#include "platform/acm/msacm.h"

namespace {

// The step is scaled by the entry for the code's nibble over 256: magnitudes 4 and up (nibbles
// 4..12) grow it, while magnitudes 0..3 shrink it to 230/256.
constexpr std::int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                          768, 614, 512, 409, 307, 230, 230, 230};
// Keeps Delta * 768 inside 32 bits on corrupt input; the same bound as the media decoder.
constexpr std::int64_t kMaxDelta = 0x7FFFFFFF / 768;

std::int16_t ReadI16(const BYTE* P) { return static_cast<std::int16_t>(GetLE16(P)); }
// The low 16 bits of V.
void WriteI16(BYTE* P, std::int32_t V) { PutLE16(P, static_cast<std::uint16_t>(V)); }

// Coefficients are in 1/256 units, so the default pair {256, 0} predicts the latest sample
// unchanged.
std::int32_t Predict(const MsAdpcmState& S) {
  return static_cast<std::int32_t>(
      (std::int64_t{S.Sample1} * S.Coefs.Coef1 + std::int64_t{S.Sample2} * S.Coefs.Coef2) >> 8);
}

}  // namespace

std::int16_t MsAdpcmDecodeCode(MsAdpcmState& State, BYTE Code) {
  // Worked: with the default pair, Delta 16 and nibble 0xF (-1), the sample is Sample1 - 16 and
  // Delta becomes 230 * 16 >> 8 = 14, raised to 16; nibble 7 would make it 38.
  const std::int64_t Signed = (Code & 8) ? static_cast<std::int64_t>(Code) - 16 : Code;
  const std::int32_t Sample =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(Predict(State) + Signed * State.Delta, -32768, 32767));
  State.Sample2 = State.Sample1;
  State.Sample1 = Sample;
  State.Delta = std::clamp<std::int64_t>((kAdaptation[Code & 0x0F] * State.Delta) >> 8, 16, kMaxDelta);
  return static_cast<std::int16_t>(Sample);
}

namespace {

BYTE EncodeSample(MsAdpcmState& State, std::int32_t Sample) {
  const std::int64_t Error = Sample - Predict(State);
  // Nearest code: round half away from zero, then limit to the 4-bit range.
  const std::int64_t Half = State.Delta / 2;
  // Worked: error 50 with Delta 16 gives (50 + 8) / 16 = 3; error -50 gives -58 / 16 = -3,
  // truncated toward zero and stored as nibble 0xD.
  std::int64_t Code = (Error >= 0 ? Error + Half : Error - Half) / State.Delta;
  Code = std::clamp<std::int64_t>(Code, -8, 7);
  const BYTE Nibble = static_cast<BYTE>(Code & 0x0F);
  MsAdpcmDecodeCode(State, Nibble);
  return Nibble;
}

class MsAdpcmCodec final : public BlockCodec {
 public:
  MsAdpcmCodec(WORD Channels, std::uint32_t FramesPerBlock, std::uint32_t BlockBytes,
               std::vector<MsAdpcmCoefficients> Coefs)
      : BlockCodec(Channels, FramesPerBlock, BlockBytes),
        Coefs_(std::move(Coefs)),
        Trial_(FramesPerBlock),
        Best_(FramesPerBlock) {}

  std::uint32_t DecodeBlock(const BYTE* Block, std::uint32_t Bytes, std::int16_t* Frames) override {
    const std::uint32_t Header = 7u * Channels;
    if (Bytes < Header) return 0;
    MsAdpcmState State[2];
    bool Silent = false;
    for (WORD C = 0; C < Channels; ++C) {
      const BYTE Predictor = Block[C];
      if (Predictor >= Coefs_.size()) {
        Silent = true;
      } else {
        State[C].Coefs = Coefs_[Predictor];
      }
      State[C].Delta = std::clamp<std::int64_t>(ReadI16(Block + Channels + 2 * C), 16, kMaxDelta);
      State[C].Sample1 = ReadI16(Block + 3 * Channels + 2 * C);
      State[C].Sample2 = ReadI16(Block + 5 * Channels + 2 * C);
    }
    // Two frames come from the header, and each further byte holds two codes split among the
    // channels: stereo with 10 data bytes gives 2 + 20 / 2 = 12, capped at FramesPerBlock.
    const std::uint32_t Count = std::min(FramesPerBlock, 2 + (Bytes - Header) * 2 / Channels);
    // An unknown predictor on any channel silences the whole block, but its frames still count, so
    // the output keeps its length.
    if (Silent) {
      std::fill(Frames, Frames + std::size_t{Count} * Channels, std::int16_t{0});
      return Count;
    }
    for (WORD C = 0; C < Channels; ++C) {
      Frames[C] = static_cast<std::int16_t>(State[C].Sample2);
      Frames[Channels + C] = static_cast<std::int16_t>(State[C].Sample1);
    }
    // Codes run frame by frame, channels in turn, two to a byte.
    for (std::uint32_t Index = 0; Index < (Count - 2) * Channels; ++Index) {
      const BYTE Byte = Block[Header + Index / 2];
      const BYTE Code = (Index % 2) ? (Byte & 0x0F) : (Byte >> 4);
      const WORD C = static_cast<WORD>(Index % Channels);
      Frames[(2 + Index / Channels) * Channels + C] = MsAdpcmDecodeCode(State[C], Code);
    }
    return Count;
  }

  void EncodeBlock(const std::int16_t* Frames, BYTE* Block) override {
    const std::uint32_t Header = 7u * Channels;
    std::memset(Block, 0, BlockBytes);
    for (WORD C = 0; C < Channels; ++C) {
      const auto At = [&](std::uint32_t Frame) { return std::int32_t{Frames[Frame * Channels + C]}; };
      const std::int64_t StartDelta = StartingDelta(Frames, C);
      std::int64_t BestError = -1;
      std::size_t BestPredictor = 0;
      for (std::size_t P = 0; P < Coefs_.size(); ++P) {
        MsAdpcmState State;
        State.Coefs = Coefs_[P];
        State.Delta = StartDelta;
        State.Sample1 = At(1);
        State.Sample2 = At(0);
        std::int64_t Error = 0;
        for (std::uint32_t Frame = 2; Frame < FramesPerBlock; ++Frame) {
          Trial_[Frame] = EncodeSample(State, At(Frame));
          const std::int64_t Diff = At(Frame) - State.Sample1;
          Error += Diff * Diff;
        }
        // The strict comparison keeps the lowest-numbered predictor on ties; the swap leaves the
        // winner's codes in Best_ and hands Trial_ over as scratch.
        if (BestError < 0 || Error < BestError) {
          BestError = Error;
          BestPredictor = P;
          Best_.swap(Trial_);
        }
      }
      Block[C] = static_cast<BYTE>(BestPredictor);
      WriteI16(Block + Channels + 2 * C, static_cast<std::int32_t>(StartDelta));
      // The later sample goes into the Sample1 field and the first into Sample2, matching the
      // order DecodeBlock gives them out.
      WriteI16(Block + 3 * Channels + 2 * C, At(1));
      WriteI16(Block + 5 * Channels + 2 * C, At(0));
      for (std::uint32_t Frame = 2; Frame < FramesPerBlock; ++Frame) {
        const std::uint32_t Index = (Frame - 2) * Channels + C;
        Block[Header + Index / 2] |= static_cast<BYTE>((Index % 2) ? Best_[Frame] : (Best_[Frame] << 4));
      }
    }
  }

 private:
  // A step near the size of the first differences, so the block starts neither swamped
  // nor coarse; it must fit the 16-bit header field.
  std::int64_t StartingDelta(const std::int16_t* Frames, WORD C) const {
    // Up to 8 first differences are averaged: 8 differences of 100 each give Mean 100 and a
    // starting step of 50.
    const std::uint32_t Span = std::min<std::uint32_t>(FramesPerBlock, 9);
    std::int64_t Sum = 0;
    for (std::uint32_t Frame = 1; Frame < Span; ++Frame)
      Sum += std::abs(Frames[Frame * Channels + C] - Frames[(Frame - 1) * Channels + C]);
    const std::int64_t Mean = Span > 1 ? Sum / (Span - 1) : 0;
    return std::clamp<std::int64_t>(Mean / 2, 16, 0x7FFF);
  }

  std::vector<MsAdpcmCoefficients> Coefs_;
  // Indexed by frame; entries 0 and 1 stay unused because those frames go into the header.
  std::vector<BYTE> Trial_;
  std::vector<BYTE> Best_;
};

}  // namespace

std::unique_ptr<BlockCodec> MakeMsAdpcmCodec(const WAVEFORMATEX& Format) {
  // The record is copied out to read its packed fields. The coefficient pairs follow at byte 22, 4
  // bytes each, which a format that passes AcmFormatValid holds.
  MSADPCMWAVEFORMAT Head;
  std::memcpy(&Head, &Format, sizeof Head);
  const BYTE* Pairs = reinterpret_cast<const BYTE*>(&Format) + sizeof Head;
  std::vector<MsAdpcmCoefficients> Coefs(Head.wNumCoef);
  for (std::size_t I = 0; I < Coefs.size(); ++I)
    Coefs[I] = {ReadI16(Pairs + 4 * I), ReadI16(Pairs + 4 * I + 2)};
  return std::make_unique<MsAdpcmCodec>(Format.nChannels, Head.wSamplesPerBlock, Format.nBlockAlign,
                                        std::move(Coefs));
}
