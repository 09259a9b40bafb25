/*
 * Implements the IMA ADPCM step tables, the decoding and encoding of single samples, and a block
 * codec over the WAVE block layout. The encoder runs each chosen code back through the decoder, so
 * its state follows what a decoder will hold. The block codec reads or writes the per-channel
 * header and then walks the frames from the second on, finding each 4-bit code by its group, its
 * channel's word and its nibble. Decoding starts afresh from each block's header, while the
 * encoder's state lives on across EncodeBlock calls until Reset.
 */
#include "platform/acm/ima_adpcm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/acm/format_tags.h"
#include "platform/win/byte_order.h"

const std::int32_t ImaAdpcmStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const std::int32_t ImaAdpcmIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

namespace {


std::int16_t ReadI16(const BYTE* P) { return static_cast<std::int16_t>(GetLE16(P)); }
void WriteI16(BYTE* P, std::int16_t V) { PutLE16(P, static_cast<std::uint16_t>(V)); }

}  // namespace

// The shifts give roughly (2m + 1) * Step / 8 for magnitude m, and bit 8 makes it negative: step
// index 0 (step 7) and code 5 give 0 + 7 + 1 = 8, and the index moves up by 4.
std::int16_t ImaAdpcmDecodeCode(ImaAdpcmState& State, BYTE Code) {
  const std::int32_t Step = ImaAdpcmStepSizes[State.StepIndex];
  std::int32_t Diff = Step >> 3;
  if (Code & 4) Diff += Step;
  if (Code & 2) Diff += Step >> 1;
  if (Code & 1) Diff += Step >> 2;
  State.Predicted = std::clamp(State.Predicted + ((Code & 8) ? -Diff : Diff), -32768, 32767);
  State.StepIndex = std::clamp(State.StepIndex + ImaAdpcmIndexAdjust[Code & 7], 0, 88);
  return static_cast<std::int16_t>(State.Predicted);
}

// The three magnitude bits are chosen greedily against a halving step: with Predicted 0, step 7
// and sample 20, bit 4 leaves 13, bit 2 leaves 10 and bit 1 is set, so the code is 7; decoding it
// sets Predicted to 11 and the index to 8.
BYTE ImaAdpcmEncodeSample(ImaAdpcmState& State, std::int16_t Sample) {
  std::int32_t Delta = Sample - State.Predicted;
  BYTE Code = 0;
  if (Delta < 0) {
    Code = 8;
    Delta = -Delta;
  }
  std::int32_t Step = ImaAdpcmStepSizes[State.StepIndex];
  for (BYTE Bit = 4; Bit != 0; Bit >>= 1) {
    if (Delta >= Step) {
      Code |= Bit;
      Delta -= Step;
    }
    Step >>= 1;
  }
  ImaAdpcmDecodeCode(State, Code);
  return Code;
}

namespace {

class ImaAdpcmCodec final : public BlockCodec {
 public:
  ImaAdpcmCodec(WORD Channels, std::uint32_t FramesPerBlock, std::uint32_t BlockBytes)
      : BlockCodec(Channels, FramesPerBlock, BlockBytes) {}

  std::uint32_t DecodeBlock(const BYTE* Block, std::uint32_t Bytes, std::int16_t* Frames) override {
    const std::uint32_t Header = 4u * Channels;
    if (Bytes < Header) return 0;
    ImaAdpcmState State[2];
    for (WORD C = 0; C < Channels; ++C) {
      State[C].Predicted = ReadI16(Block + 4 * C);
      // A header index above 88 would index past the step table, so it is capped.
      State[C].StepIndex = std::min<std::int32_t>(Block[4 * C + 2], 88);
      Frames[C] = static_cast<std::int16_t>(State[C].Predicted);
    }
    // Each group is one 4-byte word per channel: eight frames.
    const std::uint32_t Groups = (Bytes - Header) / Header;
    // Worked: stereo with 24 bytes has 8 header bytes and 2 groups, so 17 frames; a short last
    // block yields only the frames its whole groups hold.
    const std::uint32_t Count = std::min(FramesPerBlock, 1 + Groups * 8);
    for (std::uint32_t Frame = 1; Frame < Count; ++Frame) {
      const std::uint32_t Index = Frame - 1;
      const BYTE* Group = Block + Header + (Index / 8) * Header;
      for (WORD C = 0; C < Channels; ++C) {
        const BYTE Byte = Group[4 * C + (Index % 8) / 2];
        const BYTE Code = (Index % 2) ? (Byte >> 4) : (Byte & 0x0F);
        Frames[Frame * Channels + C] = ImaAdpcmDecodeCode(State[C], Code);
      }
    }
    return Count;
  }

  void EncodeBlock(const std::int16_t* Frames, BYTE* Block) override {
    const std::uint32_t Header = 4u * Channels;
    // Codes are ORed into their nibbles, so the block has to start zeroed.
    std::memset(Block, 0, BlockBytes);
    for (WORD C = 0; C < Channels; ++C) {
      // The header sample restarts the prediction exactly; the step index carries on.
      Encoder_[C].Predicted = Frames[C];
      WriteI16(Block + 4 * C, Frames[C]);
      Block[4 * C + 2] = static_cast<BYTE>(Encoder_[C].StepIndex);
    }
    for (std::uint32_t Frame = 1; Frame < FramesPerBlock; ++Frame) {
      const std::uint32_t Index = Frame - 1;
      BYTE* Group = Block + Header + (Index / 8) * Header;
      for (WORD C = 0; C < Channels; ++C) {
        const BYTE Code = ImaAdpcmEncodeSample(Encoder_[C], Frames[Frame * Channels + C]);
        Group[4 * C + (Index % 8) / 2] |= static_cast<BYTE>((Index % 2) ? (Code << 4) : Code);
      }
    }
  }

  void Reset() override {
    Encoder_[0] = {};
    Encoder_[1] = {};
  }

 private:
  ImaAdpcmState Encoder_[2];
};

}  // namespace

std::unique_ptr<BlockCodec> MakeImaAdpcmCodec(const WAVEFORMATEX& Format) {
  return std::make_unique<ImaAdpcmCodec>(Format.nChannels, AcmSamplesPerBlock(Format), Format.nBlockAlign);
}
