#include "engine/peak_detect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "engine/int_math.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"

namespace {

constexpr std::int32_t MaxBins = TMMPeakDetect::MaxFFTLength / 2;
// Frames of up to four 16-bit channels: four-channel formats pass the format check.
constexpr std::size_t MaxFrameBytes = 8;

}  // namespace

TMMPeakDetect::TMMPeakDetect(TComponent* AOwner)
    : TMMDSPComponent(AOwner),
      // Sized for the longest transform but left unfilled: each is written before it is read,
      // over the current length only, so a short transform never touches (nor faults in) the
      // rest of these half-megabyte buffers.
      frameBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(MaxFrameBytes * MaxFFTLength)),
      windowTable_(std::make_unique_for_overwrite<std::int32_t[]>(MaxFFTLength)),
      work_(std::make_unique_for_overwrite<float[]>(MaxFFTLength)),
      binScratch_(std::make_unique_for_overwrite<std::int32_t[]>(MaxBins)),
      binMax_(std::make_unique<std::atomic<std::int32_t>[]>(MaxBins)) {
  SetFFTLength(128);
}

TMMPeakDetect::~TMMPeakDetect() { FreeRealFft(plan_); }

void TMMPeakDetect::BeforeDestruction() {
  CloseDetector();
  TMMDSPComponent::BeforeDestruction();
}

bool TMMPeakDetect::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::InputOutput);
}

void TMMPeakDetect::FillWindow() {
  FillFftWindow(std::span<std::int32_t>(windowTable_.get(), static_cast<std::size_t>(fftLength_)), window_, order_);
}

void TMMPeakDetect::SetFFTLength(std::int32_t Value) {
  const int Order = RealFftOrderFor(Value, MaxFFTLength);
  const std::int32_t Length = std::int32_t{1} << Order;
  if (Length == fftLength_) return;
  TFFTRealPlan* New = CreateRealFft(Order);
  TFFTRealPlan* Old;
  {
    std::lock_guard Guard(lock_);
    Old = plan_;
    plan_ = New;
    fftLength_ = Length;
    order_ = Order;
    FillWindow();
  }
  FreeRealFft(Old);
  ResetPeaks();
}

template <class T, class TRefresh>
void TMMPeakDetect::ChangeAnalysis(T& Field, T Value, TRefresh Refresh) {
  if (Value == Field) return;
  {
    std::lock_guard Guard(lock_);
    Field = Value;
    Refresh();
  }
  ResetPeaks();
}

void TMMPeakDetect::SetWindow(TMMFFTWindow Value) {
  ChangeAnalysis(window_, Value, [this] { FillWindow(); });
}

void TMMPeakDetect::SetChannel(TMMChannel Value) {
  ChangeAnalysis(channel_, Value, [] {});
}

void TMMPeakDetect::ResetPeaks() {
  const std::int32_t Silence = silence_.load(std::memory_order_relaxed);
  leftPeak_.store(Silence, std::memory_order_relaxed);
  rightPeak_.store(Silence, std::memory_order_relaxed);
  for (std::int32_t I = 0; I < MaxBins; ++I) binMax_[I].store(0, std::memory_order_relaxed);
}

std::int32_t TMMPeakDetect::GetBinPeak(std::int32_t Index) const {
  if (Index < 0 || Index >= fftLength_ / 2) return 0;
  return binMax_[Index].load(std::memory_order_relaxed);
}

float TMMPeakDetect::GetBinWidth() const {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (!Format) return 0.0f;
  return static_cast<float>(static_cast<double>(Format->nSamplesPerSec) / fftLength_);
}

std::int32_t TMMPeakDetect::FrequencyToBin(float Frequency) const {
  const float Width = GetBinWidth();
  if (Width <= 0.0f) return 0;
  return std::min(TruncToInt32(Frequency / Width), fftLength_ / 2);
}

void TMMPeakDetect::OpenDetector() {
  if (!GetActive() && IsSupportedPcmFormat(GetWaveFormat())) active_.store(true, std::memory_order_relaxed);
}

void TMMPeakDetect::CloseDetector() { active_.store(false, std::memory_order_relaxed); }

void TMMPeakDetect::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (Format) {
    if (!HasState(csDesigning) && !IsSupportedPcmFormat(Format))
      throw EMMPeakError(LoadPackString(TMMMessage::InvalidWaveFormat));
    silence_.store(Format->wBitsPerSample == 8 ? 128 : 0, std::memory_order_relaxed);
    ResetPeaks();
  }
  TMMDSPComponent::SetWaveFormat(Format);
  // The analysis works from its own copy, taken under the lock so that it never changes
  // in the middle of a buffer. The inherited call above runs outside the lock: it reaches
  // downstream nodes, which may wait for the very thread that is analysing.
  const WAVEFORMATEX* Kept = GetWaveFormat();
  std::lock_guard Guard(lock_);
  hasFormat_ = Kept != nullptr;
  if (Kept) format_ = *Kept;
}

void TMMPeakDetect::Open() {
  OpenDetector();
  TMMDSPComponent::Open();
}

void TMMPeakDetect::Close() {
  CloseDetector();
  TMMDSPComponent::Close();
}

void TMMPeakDetect::Start() {
  if (GetActive() && !started_) {
    ResetPeaks();
    started_ = true;
  }
  TMMDSPComponent::Start();
}

void TMMPeakDetect::Stop() {
  started_ = false;
  TMMDSPComponent::Stop();
}

void TMMPeakDetect::BufferReady(PWaveHdr lpWaveHdr) {
  if (lpWaveHdr && GetEnabled() && GetActive()) Analyse(lpWaveHdr->lpData, lpWaveHdr->dwBytesRecorded);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMPeakDetect::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  if (lpWaveHdr && GetEnabled() && GetActive()) Analyse(lpWaveHdr->lpData, lpWaveHdr->dwBytesRecorded);
}

// One block of FFTLength frames: the chosen samples, windowed in Q15 and brought to the
// 16-bit scale, through the real transform; each bin's magnitude scaled by 2/N.
void TMMPeakDetect::AnalyseBlock(const std::uint8_t* Frames, std::int32_t FrameBytes, bool Bits8, int Channels) {
  const std::int32_t N = fftLength_;
  const std::int32_t* W = windowTable_.get();
  float* X = work_.get();
  const bool Stereo = Channels >= 2;
  const TMMChannel Ch = channel_;
  for (std::int32_t I = 0; I < N; ++I) {
    const std::uint8_t* F = Frames + static_cast<std::size_t>(I) * static_cast<std::size_t>(FrameBytes);
    std::int32_t S;
    if (Bits8) {
      if (!Stereo || Ch == TMMChannel::chLeft)
        S = F[0] - 128;
      else if (Ch == TMMChannel::chRight)
        S = F[1] - 128;
      else
        S = ((F[0] + F[1]) >> 1) - 128;
      // s * w / 128 truncated: the 8-bit sample brought to the 16-bit scale.
      X[I] = static_cast<float>(S * W[I] / 128);
    } else {
      std::int16_t L, R;
      std::memcpy(&L, F, 2);
      if (Stereo) std::memcpy(&R, F + 2, 2);
      if (!Stereo || Ch == TMMChannel::chLeft)
        S = L;
      else if (Ch == TMMChannel::chRight)
        S = R;
      else
        S = (L + R) / 2;
      X[I] = static_cast<float>(S * W[I] / 32768);
    }
  }
  RunRealFft(plan_, X, 1);
  const float Scale = 1.0f / static_cast<float>(N / 2);
  std::int32_t* Max = binScratch_.get();
  const bool Notify = static_cast<bool>(OnPeakReady);
  for (std::int32_t I = 0; I < N / 2; ++I) {
    const float Re = X[2 * I] * Scale;
    const float Im = X[2 * I + 1] * Scale;
    float P = Re * Re + Im * Im;
    if (std::isnan(P)) P = 0.0f;
    // At most about 65536 (a full-scale constant in bin 0): the conversion cannot overflow.
    const auto M = static_cast<std::int32_t>(std::sqrt(P));
    if (Notify) OnPeakReady(this, I, M);
    if (M > Max[I]) Max[I] = M;
  }
}

void TMMPeakDetect::Analyse(const void* Data, std::int64_t Bytes) {
  std::lock_guard Guard(lock_);
  if (!hasFormat_ || !plan_ || !Data || Bytes < 0) return;
  const WAVEFORMATEX* Format = &format_;
  const bool Bits8 = Format->wBitsPerSample == 8;
  const int Channels = std::clamp<int>(Format->nChannels, 1, 4);
  // The frame size from channels and sample size, not the stored block alignment, which
  // may be anything in a format read from a file.
  const std::int32_t FrameBytes = Channels * (Bits8 ? 1 : 2);
  const std::int32_t N = fftLength_;
  std::fill(binScratch_.get(), binScratch_.get() + N / 2, 0);

  std::int32_t Left = 0, Right = 0;
  if (GetDetectPeaks()) {
    FindPcmPeaks(Format, Data, Bytes, Left, Right);
    Left = std::abs(Left);
    Right = std::abs(Right);
  }

  const auto* P = static_cast<const std::uint8_t*>(Data);
  const std::int64_t BlockBytes = static_cast<std::int64_t>(FrameBytes) * N;
  for (std::int64_t Done = 0; Done < Bytes; Done += BlockBytes) {
    const std::int64_t Count = std::min(Bytes - Done, BlockBytes);
    if (Count == BlockBytes) {
      AnalyseBlock(P + Done, FrameBytes, Bits8, Channels);
    } else {
      // The last block of the buffer, padded with silence.
      std::uint8_t* Block = frameBuffer_.get();
      std::memcpy(Block, P + Done, static_cast<std::size_t>(Count));
      std::memset(Block + Count, Bits8 ? 128 : 0, static_cast<std::size_t>(BlockBytes - Count));
      AnalyseBlock(Block, FrameBytes, Bits8, Channels);
    }
  }

  leftPeak_.store(Left, std::memory_order_relaxed);
  rightPeak_.store(Right, std::memory_order_relaxed);
  for (std::int32_t I = 0; I < N / 2; ++I) binMax_[I].store(binScratch_[I], std::memory_order_relaxed);
}
