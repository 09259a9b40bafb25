/*
 * Runs a BlockCodec as a stream converter in both directions. Decoding turns each whole source
 * block into FramesPerBlock frames and writes them as 8- or 16-bit PCM. Encoding reads
 * FramesPerBlock PCM frames into Frames_ and packs them into one block. Both work only on whole
 * blocks, except that with End one short tail is handled. Both directions share the Frames_
 * buffer, which the constructor sizes once.
 */
#include "platform/acm/block_codec.h"

#include <algorithm>

#include "platform/acm/pcm_samples.h"

// FrameBytes_ is one interleaved PCM frame: stereo 16-bit gives 2 * 16 / 8 = 4. Frames_ holds one
// block's samples for all channels, so each DecodeBlock and ReadPcmSamples call fits in it.
BlockConverter::BlockConverter(std::unique_ptr<BlockCodec> Codec, WORD PcmBits)
    : Codec_(std::move(Codec)),
      PcmBits_(PcmBits),
      FrameBytes_(Codec_->Channels * PcmBits / 8u),
      Frames_(std::size_t{Codec_->FramesPerBlock} * Codec_->Channels) {}

// A partial block counts as a whole one, matching the End tail in Convert. For example, 1000 bytes
// of 256-byte blocks is 4 blocks, and at 505 frames per block of mono 16-bit that bounds the
// output at 4 * 505 * 2 = 4040 bytes.
std::uint64_t BlockDecodeConverter::MaxOutputBytes(std::uint64_t SourceBytes) const {
  const std::uint64_t Blocks = (SourceBytes + Codec_->BlockBytes - 1) / Codec_->BlockBytes;
  return Blocks * Codec_->FramesPerBlock * FrameBytes_;
}

AcmConverter::Result BlockDecodeConverter::Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest,
                                                   std::uint32_t DestLength, bool End) {
  Result R;
  const std::uint32_t Block = Codec_->BlockBytes;
  const std::uint32_t WholeBlockOutput = Codec_->FramesPerBlock * FrameBytes_;
  // The loop stops once the source lacks a whole block or the destination lacks a whole block's
  // output, leaving the rest for the next call. SourceUsed never passes SourceLength, so the
  // unsigned subtraction does not wrap.
  while (SourceLength - R.SourceUsed >= Block && DestLength - R.DestUsed >= WholeBlockOutput) {
    const std::uint32_t Frames = Codec_->DecodeBlock(Source + R.SourceUsed, Block, Frames_.data());
    WritePcmSamples(Frames_.data(), Frames * Codec_->Channels, PcmBits_, Dest + R.DestUsed);
    R.SourceUsed += Block;
    R.DestUsed += Frames * FrameBytes_;
  }
  const std::uint32_t Rest = SourceLength - R.SourceUsed;
  // A tail shorter than a block is decoded only with End. It counts as used only if its frames
  // fit; otherwise SourceUsed leaves it for a later call.
  if (End && Rest > 0 && Rest < Block) {
    const std::uint32_t Frames = Codec_->DecodeBlock(Source + R.SourceUsed, Rest, Frames_.data());
    if (DestLength - R.DestUsed >= Frames * FrameBytes_) {
      WritePcmSamples(Frames_.data(), Frames * Codec_->Channels, PcmBits_, Dest + R.DestUsed);
      R.SourceUsed += Rest;
      R.DestUsed += Frames * FrameBytes_;
    }
  }
  return R;
}

std::uint64_t BlockEncodeConverter::MaxOutputBytes(std::uint64_t SourceBytes) const {
  // Bytes past the last whole PCM frame are dropped, and a partial block rounds up because End
  // pads it. For example, 1000 bytes of mono 16-bit is 500 frames, which at 505 frames per block
  // makes one block.
  const std::uint64_t Frames = SourceBytes / FrameBytes_;
  return (Frames + Codec_->FramesPerBlock - 1) / Codec_->FramesPerBlock * Codec_->BlockBytes;
}

AcmConverter::Result BlockEncodeConverter::Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest,
                                                   std::uint32_t DestLength, bool End) {
  Result R;
  const std::uint32_t Block = Codec_->BlockBytes;
  const std::uint32_t Samples = Codec_->FramesPerBlock * Codec_->Channels;
  const std::uint32_t WholeBlockInput = Codec_->FramesPerBlock * FrameBytes_;
  while (SourceLength - R.SourceUsed >= WholeBlockInput && DestLength - R.DestUsed >= Block) {
    ReadPcmSamples(Source + R.SourceUsed, PcmBits_, Samples, Frames_.data());
    Codec_->EncodeBlock(Frames_.data(), Dest + R.DestUsed);
    R.SourceUsed += WholeBlockInput;
    R.DestUsed += Block;
  }
  const std::uint32_t Rest = SourceLength - R.SourceUsed;
  // With End, the leftover frames are zero-padded to a whole block. That block is written only if
  // a whole destination block is free, and then the whole source counts as used, including any
  // bytes of a torn frame.
  if (End && Rest > 0 && Rest < WholeBlockInput) {
    const std::uint32_t Frames = Rest / FrameBytes_;
    if (Frames == 0) {
      R.SourceUsed = SourceLength;  // a torn last frame has nothing to encode
    } else if (DestLength - R.DestUsed >= Block) {
      ReadPcmSamples(Source + R.SourceUsed, PcmBits_, Frames * Codec_->Channels, Frames_.data());
      std::fill(Frames_.begin() + Frames * Codec_->Channels, Frames_.end(), std::int16_t{0});
      Codec_->EncodeBlock(Frames_.data(), Dest + R.DestUsed);
      R.SourceUsed = SourceLength;
      R.DestUsed += Block;
    }
  }
  return R;
}
