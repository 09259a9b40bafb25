/*
 * Decodes Microsoft ADPCM and 4-bit step-index data pulled through the chain into PCM, and passes
 * any other input on under its own format. A change of input, Enabled or BitLength runs
 * UpdateDecoding, which uses BuildTargetFormat to derive the output format and then announces
 * either that format or the input's. Open sizes inputBlock_ and outputBuffer_, Start clears the
 * counters and the decoder state, and each BufferLoad pulls input into inputBlock_, decodes it
 * into outputBuffer_ and copies out of it, carrying unread output from one call to the next. Stop
 * and Reset drop decoded bytes not yet taken, and Close frees both blocks.
 */
#include "media/adpcm_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/mm_errors.h"
#include "engine/pcm.h"
#include "engine/wave_format.h"
#include "platform/vcl/property.h"

namespace {

// These three tags are decoded as 4-bit step-index codes: the first with decoder A, the other two
// with decoder B (see Decode).
bool IsStepIndexTag(WORD tag) {
  return tag == WAVE_FORMAT_STEPINDEX_A || tag == WAVE_FORMAT_STEPINDEX_B || tag == WAVE_FORMAT_STEPINDEX_B2;
}

}  // namespace

TMMADPCMConverter::TMMADPCMConverter(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

void TMMADPCMConverter::SetEnabled(bool Value) {
  if (StoreChanged(enabled_, Value)) UpdateDecoding();
}

void TMMADPCMConverter::SetBitLength(TMMBits Value) {
  if (StoreChanged(bitLength_, Value)) UpdateDecoding();
}

void TMMADPCMConverter::InputFormatChanged(const WAVEFORMATEX* Format) {
  const std::int64_t size = WaveFormatSize(Format);
  // When the same bytes arrive again, nothing is copied and the format is not announced again.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Format);
  if (Format == nullptr ? inputFormat_.empty()
                        : static_cast<std::int64_t>(inputFormat_.size()) == size &&
                              std::equal(inputFormat_.begin(), inputFormat_.end(), bytes)) {
    return;
  }
  if (Format == nullptr) {
    inputFormat_.clear();
  } else {
    inputFormat_.assign(bytes, bytes + size);
    // The held copy of a PCM input gets cbSize 0, because PCM carries no extra bytes; this copy is
    // the format passed on.
    if (Input()->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(inputFormat_.data())->cbSize = 0;
  }
  UpdateDecoding();
}

void TMMADPCMConverter::SetWaveFormat(const WAVEFORMATEX*) {}

void TMMADPCMConverter::BuildTargetFormat() {
  // A zeroed format has tag 0, which UpdateDecoding reads as not decodable, and it stays that way
  // for no input, a disabled converter or an unknown tag.
  outputFormat_ = {};
  if (inputFormat_.empty() || !enabled_) return;
  const WAVEFORMATEX* in = Input();
  if (in->wFormatTag == WAVE_FORMAT_ADPCM) {
    // A rate and channel count of 0 keep the source's values; an ADPCM tag whose header fails
    // IsMsAdpcmFormat gets no target.
    if (IsMsAdpcmFormat(in)) SuggestMsAdpcmFormat(in, outputFormat_, OutputBits(), 0, 0);
  } else if (IsStepIndexTag(in->wFormatTag)) {
    // Only 4-bit data: tag 3 with 32 or 64 bits is floating-point PCM, not step-index codes.
    if (in->wBitsPerSample == 4 && (in->nChannels == 1 || in->nChannels == 2) && in->nSamplesPerSec > 0) {
      MakePcmFormat(outputFormat_, static_cast<WORD>(OutputBits()), in->nChannels, in->nSamplesPerSec);
    }
  }
}

void TMMADPCMConverter::UpdateDecoding() {
  needsDecoding_ = false;
  canDecode_ = false;
  // No input, a disabled converter and a PCM input all fall through and pass the input format on.
  if (!inputFormat_.empty() && enabled_ && Input()->wFormatTag != WAVE_FORMAT_PCM) {
    needsDecoding_ = true;
    BuildTargetFormat();
    if (outputFormat_.wFormatTag == WAVE_FORMAT_PCM) {
      canDecode_ = true;
      TMMDSPComponent::SetWaveFormat(&outputFormat_);
      return;
    }
  }
  // This is also reached when decoding is needed but impossible: the data keeps its own label, and
  // Open then raises.
  TMMDSPComponent::SetWaveFormat(inputFormat_.empty() ? nullptr : Input());
}

void TMMADPCMConverter::PrepareDecoding() {
  if (prepared_ || !enabled_) return;
  if (needsDecoding_ && !canDecode_) throw EMMADPCMError("Unable to convert to destination format");
  if (needsDecoding_) {
    // Step-index defaults: each input byte becomes four output bytes at 16 bits, so 4096 bytes in
    // fit in 16384 bytes out.
    std::int64_t outputSize = 16384;
    inputBlockSize_ = 4096;
    if (Input()->wFormatTag == WAVE_FORMAT_ADPCM) {
      // Whole blocks only, so that every pull ends on a block boundary or keeps the rest.
      const std::int64_t align = Input()->nBlockAlign;
      // Example: nBlockAlign 1024 gives 4 blocks and 4096 bytes in; with 2036 samples per block,
      // mono and 16-bit, that is 4 × 4072 = 16288 bytes out. A block larger than 4096 bytes still
      // gets room for one.
      const std::int64_t blocks = std::max<std::int64_t>(4096 / align, 1);
      inputBlockSize_ = blocks * align;
      outputSize = blocks * MsAdpcmBlockOutputBytes(Input(), &outputFormat_);
    }
    try {
      inputBlock_.assign(static_cast<size_t>(inputBlockSize_), 0);
      outputBuffer_.assign(static_cast<size_t>(outputSize), 0);
    } catch (const std::bad_alloc&) {
      canDecode_ = false;
      throw;
    }
  }
  prepared_ = true;
}

void TMMADPCMConverter::UnprepareDecoding() {
  // Decoding is stopped first, and shrink_to_fit gives the memory back instead of only emptying
  // the vectors.
  StopDecoding();
  prepared_ = false;
  inputBlock_.clear();
  inputBlock_.shrink_to_fit();
  outputBuffer_.clear();
  outputBuffer_.shrink_to_fit();
}

void TMMADPCMConverter::StartDecoding() {
  // Runs only after a successful prepare; the counters and the channel state start from zero each
  // time decoding begins.
  if (!prepared_ || decoding_) return;
  decoding_ = true;
  more_ = false;
  inputExhausted_ = false;
  decodedCount_ = 0;
  readPosition_ = 0;
  carried_ = 0;
  state_ = {};
}

void TMMADPCMConverter::StopDecoding() {
  if (!decoding_) return;
  decoding_ = false;
  // Every decoded byte counts as taken, so BufferLoad finds nothing left to copy.
  readPosition_ = decodedCount_;
}

void TMMADPCMConverter::Open() {
  // Preparing comes first, so an input that cannot be decoded raises before the base opens.
  PrepareDecoding();
  TMMDSPComponent::Open();
}

void TMMADPCMConverter::Close() {
  UnprepareDecoding();
  TMMDSPComponent::Close();
}

void TMMADPCMConverter::Start() {
  TMMDSPComponent::Start();
  StartDecoding();
}

void TMMADPCMConverter::Stop() {
  StopDecoding();
  TMMDSPComponent::Stop();
}

void TMMADPCMConverter::Reset() {
  TMMDSPComponent::Reset();
  // As in StopDecoding, decoded bytes not yet read are dropped.
  readPosition_ = decodedCount_;
  state_ = {};
  // A partial block from before a seek does not belong to the data after it, and a
  // source that had run out may have data again.
  carried_ = 0;
  inputExhausted_ = false;
}

void TMMADPCMConverter::Loaded() {
  TMMDSPComponent::Loaded();
  // The formats are decided again once loading is done, after the base has handled its own loaded
  // state.
  UpdateDecoding();
}

std::int64_t TMMADPCMConverter::Decode(std::int64_t Bytes, bool Final) {
  const WAVEFORMATEX* in = Input();
  const std::int64_t capacity = static_cast<std::int64_t>(outputBuffer_.size());
  if (in->wFormatTag == WAVE_FORMAT_ADPCM) {
    const std::int64_t align = in->nBlockAlign;
    // Unless the call is final, only whole blocks are decoded: with nBlockAlign 1024 and 2500
    // bytes, 2048 bytes decode and 452 move to the front of inputBlock_ for the next pull. A final
    // call decodes the short tail as well.
    const std::int64_t whole = Final ? Bytes : Bytes / align * align;
    const std::int64_t n =
        DecodeMsAdpcm(in, &outputFormat_, inputBlock_.data(), whole, outputBuffer_.data(), capacity);
    carried_ = Bytes - whole;
    if (carried_ > 0) std::memmove(inputBlock_.data(), inputBlock_.data() + whole, static_cast<size_t>(carried_));
    return n;
  }
  carried_ = 0;
  auto* out = reinterpret_cast<std::int16_t*>(outputBuffer_.data());
  const std::uint8_t* codes = inputBlock_.data();
  std::int64_t n = 0;
  const bool stereo = in->nChannels == 2;
  if (in->wFormatTag == WAVE_FORMAT_STEPINDEX_A) {
    n = stereo ? DecodeStepIndexStereoA(state_, Bytes, out, codes) : DecodeStepIndexMonoA(state_, Bytes, out, codes);
  } else {
    n = stereo ? DecodeStepIndexStereoB(state_, Bytes, out, codes) : DecodeStepIndexMonoB(state_, Bytes, out, codes);
  }
  // Eight-bit output is converted in place from the 16-bit samples, and the count that conversion
  // returns is the count returned here.
  if (bitLength_ == TMMBits::b8Bit) n = ConvertPcmBits(8, out, 16, out, n);
  return n;
}

void TMMADPCMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // In any state where nothing is decoded, the request goes to the base unchanged.
  if (!prepared_ || !decoding_ || !enabled_ || !needsDecoding_ || !canDecode_) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  if (GetInput() == nullptr) return;
  TMMBufferHeader& caller = *MMBufferHeaderOf(lpWaveHdr);
  const std::int64_t wanted = lpWaveHdr->dwBufferLength;
  std::int64_t filled = 0;
  lpWaveHdr->dwBytesRecorded = 0;
  for (;;) {
    // What the last decode left is served first: for example, 2288 remaining bytes go into a
    // 4096-byte buffer, and a new block fills the other 1808.
    const std::int64_t n = std::min(decodedCount_ - readPosition_, wanted - filled);
    if (n > 0) {
      std::memcpy(lpWaveHdr->lpData + filled, outputBuffer_.data() + readPosition_, static_cast<size_t>(n));
      filled += n;
      readPosition_ += n;
    }
    // A loop restart reported on the caller's header ends the buffer as it stands.
    if (caller.LoopRestarted != 0 || !decoding_ || filled >= wanted) break;
    std::int64_t got = 0;
    if (!inputExhausted_) {
      bool more = false;
      // New bytes go after the carried partial block. Getting here means every earlier decoded
      // byte was taken, so outputBuffer_ can be overwritten.
      got = PullInto(pullHeader_, caller, inputBlock_.data() + carried_, inputBlockSize_ - carried_, more);
      more_ = more;
      if (got <= 0 || !more) inputExhausted_ = true;
    }
    if ((got <= 0 && carried_ == 0) || !decoding_) break;
    // The call is final once the input is exhausted, so a partial last MS ADPCM block is decoded
    // instead of being carried on.
    const std::int64_t decoded = Decode(carried_ + std::max<std::int64_t>(got, 0), inputExhausted_);
    decodedCount_ = decoded;
    readPosition_ = 0;
    // Nothing yet (a block not complete): pull on, unless the input is over.
    if (decoded == 0 && inputExhausted_) break;
  }
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(filled);
  // More buffers follow while the source reports more or decoded bytes remain unread.
  MoreBuffers = more_ || readPosition_ < decodedCount_;
}
