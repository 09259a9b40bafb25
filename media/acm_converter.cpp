/*
 * Converts audio between wave formats inside a chain node, either as buffers are pushed from
 * upstream (BufferReady) or as they are pulled from downstream (BufferLoad). Changes to the input
 * format or to properties go through UpdateConversion, which works out whether conversion is
 * needed and possible, sets the node's own format to the target or the input, and rebuilds a
 * prepared conversion chain. Open prepares the chain, Start resets the stream flags, Stop discards
 * unread output and Close frees the chain. TMMPCMConverter builds its target from bit length,
 * mode, sample rate and required parameters instead of a requested format.
 */
#include "media/acm_converter.h"

#include <algorithm>
#include <cstring>

#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "engine/wave_format.h"
#include "platform/vcl/property.h"

namespace {

// Source bytes per conversion call; small enough for low latency, large enough that every
// block of a codec or resampler gives output.
constexpr std::int64_t kBlockBytes = 8192;
// Empty conversions of fresh input one pull may see before the conversion counts as failed.
constexpr int kEmptyTries = 5;

}  // namespace

TMMACMConverter::TMMACMConverter(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

// Byte copies make format comparison a plain vector compare; a null format gives an empty copy.
std::vector<BYTE> TMMACMConverter::CopyOf(const WAVEFORMATEX* F) {
  if (!F) return {};
  const auto* Bytes = reinterpret_cast<const BYTE*>(F);
  std::vector<BYTE> Copy(Bytes, Bytes + WaveFormatSize(F));
  // Zeroing cbSize for PCM keeps two copies of the same PCM format from differing in that field.
  if (F->wFormatTag == WAVE_FORMAT_PCM) reinterpret_cast<WAVEFORMATEX*>(Copy.data())->cbSize = 0;
  return Copy;
}

void TMMACMConverter::BeforeDestruction() {
  UnprepareConversion();
  TMMDSPComponent::BeforeDestruction();
}

void TMMACMConverter::InputFormatChanged(const WAVEFORMATEX* Format) {
  std::vector<BYTE> Copy = CopyOf(Format);
  // An identical input format leaves a prepared chain untouched.
  if (Copy == inputFormat_) return;
  inputFormat_ = std::move(Copy);
  UpdateConversion();
}

// Requests made while loading are dropped; Loaded runs UpdateConversion once loading ends.
void TMMACMConverter::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (!Format || HasState(csLoading | csDestroying)) return;
  requested_ = CopyOf(Format);
  UpdateConversion();
}

void TMMACMConverter::Loaded() {
  TMMDSPComponent::Loaded();
  UpdateConversion();
}

// A disabled converter has an empty target.
void TMMACMConverter::BuildTargetFormat() { target_ = enabled_ ? requested_ : std::vector<BYTE>{}; }

void TMMACMConverter::UpdateConversion() {
  // A chain made for the old formats must not convert the new ones.
  const bool WasPrepared = prepared_;
  if (WasPrepared) UnprepareConversion();
  needs_ = can_ = false;
  const WAVEFORMATEX* In = InputFormat();
  if (In && enabled_) {
    BuildTargetFormat();
    if (WaveFormatsDiffer(In, AsFormat(target_))) {
      needs_ = true;
      if (CanConvertFormat(In, AsFormat(target_), quality_ == TMMConvertQuality::cqLow)) {
        can_ = true;
        TMMDSPComponent::SetWaveFormat(AsFormat(target_));
      }
    }
  }
  // Without a possible conversion the node passes on the input format unchanged.
  if (!(needs_ && can_)) TMMDSPComponent::SetWaveFormat(In);
  // A chain that was not prepared before stays unprepared; Open prepares it later.
  if (!WasPrepared) return;
  try {
    PrepareConversion();
    if (IsStarted()) StartConversion();
  } catch (const EMMConverterError&) {
    // No path for the new formats: the stream ends until the formats change again.
  }
}

// When no conversion is needed the node is marked prepared with no chain, which is the
// pass-through case.
void TMMACMConverter::PrepareConversion() {
  if (prepared_) return;
  if (needs_ && can_) {
    blockBytes_ = kBlockBytes;
    chain_ = CreateConversionChain(InputFormat(), GetWaveFormat(), nullptr, quality_ == TMMConvertQuality::cqLow,
                                   blockBytes_);
    // A chain that cannot be built turns into the same error as an impossible conversion.
    if (!chain_) can_ = false;
  }
  if (needs_ && !can_) throw EMMConverterError("Unable to convert to destination format");
  prepared_ = true;
}

// Stopping first settles the read position before the chain is freed.
void TMMACMConverter::UnprepareConversion() {
  StopConversion();
  prepared_ = false;
  FreeConversionChain(chain_);
}

void TMMACMConverter::StartConversion() {
  if (!prepared_ || started_) return;
  started_ = true;
  more_ = false;
  inputExhausted_ = false;
  flushed_ = false;
}

void TMMACMConverter::StopConversion() {
  if (!started_) return;
  started_ = false;
  // Marking all output as read drops what was converted but not delivered, so a later start does
  // not hand on old audio.
  if (chain_) chain_->OutputReadPosition = chain_->LastOutputCount;
}

void TMMACMConverter::Fail() {
  can_ = false;
  throw EMMConverterError("Unable to convert to destination format");
}

void TMMACMConverter::Open() {
  PrepareConversion();
  TMMDSPComponent::Open();
}

void TMMACMConverter::Close() {
  UnprepareConversion();
  TMMDSPComponent::Close();
}

void TMMACMConverter::Start() {
  TMMDSPComponent::Start();
  StartConversion();
}

void TMMACMConverter::Stop() {
  StopConversion();
  TMMDSPComponent::Stop();
}

void TMMACMConverter::Reset() {
  TMMDSPComponent::Reset();
  if (chain_) {
    ResetConversionChain(chain_);
    inputExhausted_ = false;
    flushed_ = false;
  }
}

// Push path: each input block is converted, and its output is handed downstream in pieces no
// larger than the buffer size.
void TMMACMConverter::BufferReady(PWaveHdr lpWaveHdr) {
  if (!Converting()) {
    // Data that was to be converted never goes on in its old format.
    if (!needs_) TMMDSPComponent::BufferReady(lpWaveHdr);
    return;
  }
  if (!prepared_ || !started_ || !GetOutput()) return;
  const std::int64_t Total = lpWaveHdr->dwBytesRecorded;
  const std::int64_t Piece = std::max<std::int32_t>(GetBufferSize(), 1);
  for (std::int64_t Offset = 0; Offset < Total && started_;) {
    // With InputBlockBytes 8192, a 10000-byte buffer goes through as blocks of 8192 and 1808
    // bytes.
    const std::int64_t N = std::min(Total - Offset, chain_->InputBlockBytes);
    std::memcpy(chain_->InputBuffer, lpWaveHdr->lpData + Offset, static_cast<std::size_t>(N));
    Offset += N;
    const std::int64_t Out = ConvertChainBlock(chain_, N);
    // Empty output is accepted only when the chain reports Leftover or NoOutput.
    if (Out < 0 || (Out == 0 && !chain_->Leftover && !chain_->NoOutput)) Fail();
    while (started_ && chain_->OutputReadPosition < chain_->LastOutputCount) {
      const std::int64_t Bytes = std::min(chain_->LastOutputCount - chain_->OutputReadPosition, Piece);
      // The caller's header is copied so its loop fields travel with each converted piece.
      header_ = *MMBufferHeaderOf(lpWaveHdr);
      header_.wh.lpData = reinterpret_cast<char*>(chain_->OutputBuffer + chain_->OutputReadPosition);
      header_.wh.dwBufferLength = static_cast<DWORD>(Bytes);
      header_.wh.dwBytesRecorded = static_cast<DWORD>(Bytes);
      chain_->OutputReadPosition += Bytes;
      TMMDSPComponent::BufferReady(&header_.wh);
    }
  }
}

void TMMACMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!Converting()) {
    if (!needs_) {
      TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    } else {
      // A conversion that is needed but impossible ends the stream here.
      lpWaveHdr->dwBytesRecorded = 0;
      MoreBuffers = false;
    }
    return;
  }
  if (!prepared_ || !started_ || !GetInput()) return;
  TMMBufferHeader& Caller = *MMBufferHeaderOf(lpWaveHdr);
  const std::int64_t Wanted = lpWaveHdr->dwBufferLength;
  std::int64_t Filled = 0;
  // Counts empty conversions within this one pull only.
  int EmptyTries = 0;
  auto Convert = [this](std::int64_t Out) {
    if (Out < 0) Fail();
    return Out;
  };
  for (;;) {
    // Pending output is copied first: with 1000 bytes pending and 4096 wanted, 1000 are copied and
    // input is pulled for the remaining 3096.
    const std::int64_t N = std::min(chain_->LastOutputCount - chain_->OutputReadPosition, Wanted - Filled);
    if (N > 0) {
      std::memcpy(lpWaveHdr->lpData + Filled, chain_->OutputBuffer + chain_->OutputReadPosition,
                  static_cast<std::size_t>(N));
      Filled += N;
      chain_->OutputReadPosition += N;
    }
    // A loop restart ends the buffer early so the wrap lands on a buffer boundary.
    if (Caller.LoopRestarted != 0 || !started_ || Filled >= Wanted) break;
    std::int64_t Got = 0;
    if (!inputExhausted_) {
      bool More = false;
      Got = PullInto(header_, Caller, chain_->InputBuffer, chain_->InputBlockBytes, More);
      more_ = More;
      // A pull that returns nothing, or says no more follows, marks the input as over for good.
      if (Got <= 0 || !More) inputExhausted_ = true;
    }
    if (Got > 0) {
      flushed_ = false;
      if (Convert(ConvertChainBlock(chain_, Got)) > 0) continue;
      if (!inputExhausted_) {
        // After five empty conversions of fresh input the conversion fails.
        if (++EmptyTries >= kEmptyTries) Fail();
        continue;
      }
    }
    // The input is over: the streams give up what they hold. The block just converted is
    // not fed again.
    if (flushed_ || Convert(ConvertChainBlockFinal(chain_, 0)) == 0) {
      flushed_ = true;
      break;
    }
  }
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Filled);
  // More follows while the source has more, converted bytes remain, the chain holds leftovers, or
  // the final flush has not yet come back empty.
  MoreBuffers = more_ || chain_->OutputReadPosition < chain_->LastOutputCount || chain_->Leftover ||
                (inputExhausted_ && !flushed_);
}

// --- TMMPCMConverter ------------------------------------------------------------------------

void TMMPCMConverter::SetAutoConvert(bool Value) {
  if (StoreChanged(autoConvert_, Value)) PropertyChanged();
}

void TMMPCMConverter::SetBitLength(TMMBits Value) {
  if (StoreChanged(bitLength_, Value)) PropertyChanged();
}

void TMMPCMConverter::SetMode(TMMMode Value) {
  // Only mono and stereo are accepted; anything else is ignored.
  if (Value == mode_ || (Value != TMMMode::mMono && Value != TMMMode::mStereo)) return;
  mode_ = Value;
  PropertyChanged();
}

void TMMPCMConverter::SetSampleRate(std::int32_t Value) {
  // Out-of-range rates are clamped, so 96000 becomes 88200.
  Value = std::clamp<std::int32_t>(Value, 8000, 88200);
  if (StoreChanged(sampleRate_, Value)) PropertyChanged();
}

void TMMPCMConverter::SetRequired(const TMMRequiredParams& Value) {
  if (StoreChanged(required_, Value)) PropertyChanged();
}

void TMMPCMConverter::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Unsupported formats raise an error, except at design time.
  if (!Format || HasState(csLoading | csDestroying)) return;
  if (!IsSupportedPcmFormat(Format) && !HasState(csDesigning))
    throw EMMConverterError(LoadPackString(TMMMessage::InvalidWaveFormat));
  TMMACMConverter::SetWaveFormat(Format);
}

void TMMPCMConverter::PropertyChanged() {
  if (HasState(csLoading | csDestroying)) return;
  // The target follows from the properties and the input; the requested format is not
  // consulted, so there is nothing to request.
  UpdateConversion();
}

// Without an input, the target is made entirely from the properties.
void TMMPCMConverter::BuildTargetFormat() {
  target_.clear();
  if (!GetEnabled()) return;
  // Any bit length other than b8Bit gives 16 bits.
  const WORD Bits = bitLength_ == TMMBits::b8Bit ? 8 : 16;
  const WORD Channels = mode_ == TMMMode::mMono ? 1 : 2;
  WAVEFORMATEX F{};
  if (const WAVEFORMATEX* In = InputFormat()) {
    SuggestPCMFormat(In, F);
    // A zero format tag leaves the target empty.
    if (F.wFormatTag == 0) return;
    // AutoConvert keeps the suggested format; otherwise only the required parameters are replaced,
    // so a suggested 16-bit stereo 44100 format with only rpSampleRate required at 22050 becomes
    // 16-bit stereo 22050.
    if (!autoConvert_) {
      const bool NeedBits = required_.count(TMMRequiredParam::rpBits) != 0;
      const bool NeedChannels = required_.count(TMMRequiredParam::rpChannels) != 0;
      const bool NeedRate = required_.count(TMMRequiredParam::rpSampleRate) != 0;
      MakePcmFormat(F, NeedBits ? Bits : F.wBitsPerSample, NeedChannels ? Channels : F.nChannels,
                    NeedRate ? static_cast<DWORD>(sampleRate_) : F.nSamplesPerSec);
    }
  } else {
    MakePcmFormat(F, Bits, Channels, static_cast<DWORD>(sampleRate_));
  }
  target_ = CopyOf(&F);
}
