#pragma once
// A codec that turns blocks of its format into 16-bit frames and back, and the two
// stream converters over one: codec to PCM (8 or 16 bits) and PCM to codec, at the
// codec format's rate and channels.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/acm/converter.h"

class BlockCodec {
 public:
  BlockCodec(WORD Channels, std::uint32_t FramesPerBlock, std::uint32_t BlockBytes)
      : Channels(Channels), FramesPerBlock(FramesPerBlock), BlockBytes(BlockBytes) {}
  virtual ~BlockCodec() = default;

  const WORD Channels;
  const std::uint32_t FramesPerBlock;
  const std::uint32_t BlockBytes;

  // Decodes one block of Bytes bytes (fewer than BlockBytes for a short last block) into
  // interleaved frames and returns how many: FramesPerBlock for a whole block, the whole
  // frames a short block holds, at most FramesPerBlock.
  virtual std::uint32_t DecodeBlock(const BYTE* Block, std::uint32_t Bytes, std::int16_t* Frames) = 0;
  // Encodes FramesPerBlock interleaved frames into one block of BlockBytes bytes.
  virtual void EncodeBlock(const std::int16_t* Frames, BYTE* Block) = 0;
  // Forgets what the encoder carries from block to block.
  virtual void Reset() {}
};

// What both directions hold: the codec, the PCM side's sample size, and one block's frames.
class BlockConverter : public AcmConverter {
 public:
  BlockConverter(std::unique_ptr<BlockCodec> Codec, WORD PcmBits);
  void Reset() override { Codec_->Reset(); }

 protected:
  std::unique_ptr<BlockCodec> Codec_;
  WORD PcmBits_;
  std::uint32_t FrameBytes_;  // one PCM frame
  std::vector<std::int16_t> Frames_;
};

class BlockDecodeConverter final : public BlockConverter {
 public:
  using BlockConverter::BlockConverter;
  std::uint64_t MaxOutputBytes(std::uint64_t SourceBytes) const override;
  Result Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength,
                 bool End) override;
};

class BlockEncodeConverter final : public BlockConverter {
 public:
  using BlockConverter::BlockConverter;
  std::uint64_t MaxOutputBytes(std::uint64_t SourceBytes) const override;
  Result Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength,
                 bool End) override;
};
