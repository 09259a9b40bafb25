/*
 * The equalizer chain node filters 16-bit PCM with one or two channels through an FFT filter, and
 * its bands come from a list of band objects. Each band added to the list reports its edits to
 * BandChanged. Outside a list update an edit is applied at once. Inside an update edits are queued
 * and applied in order when the update ends, or, if the list itself was reshaped, every band is
 * reapplied from zeroed bins. The filter pointer is swapped under filterLock_, which ProcessBuffer
 * also holds, so the buffer thread never uses a freed filter. The list streams as magic, flags,
 * description, FFT length, band count and bands, and changes nothing until every band has been
 * read.
 */
#include "engine/equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/dsp_thread.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/property.h"
#include "platform/win/byte_order.h"

namespace {

// Written at the start of every streamed list and compared on reading; any other four bytes raise
// the invalid stream error.
constexpr char EqualizerMagic[4] = {'E', 'Q', 'U', '\0'};

// The formats the filter takes: 16-bit PCM with one or two channels.
bool Filters(const WAVEFORMATEX* Format) {
  // SetWaveFormat accepts 16-bit formats with more channels, and wider formats, but for those Open
  // builds no filter, so their buffers pass untouched.
  return IsSupportedPcmFormat(Format) && Format->wBitsPerSample == 16 && Format->nChannels <= 2;
}

EStreamError InvalidStream() { return EStreamError("Invalid Object stream"); }

// Four bytes taken as little-endian, independent of the host's byte order; WriteInt32 stores them
// the same way.
std::int32_t ReadInt32(TStream* Stream) {
  std::uint8_t B[4];
  Stream->ReadBuffer(B, 4);
  return static_cast<std::int32_t>(GetLE32(B));
}

void WriteInt32(TStream* Stream, std::int32_t Value) {
  std::uint8_t B[4];
  PutLE32(B, static_cast<std::uint32_t>(Value));
  Stream->WriteBuffer(B, 4);
}

// The 32 bits are copied into the float unchanged through memcpy, with no numeric conversion.
float ReadSingle(TStream* Stream) {
  const auto Bits = static_cast<std::uint32_t>(ReadInt32(Stream));
  float Value;
  std::memcpy(&Value, &Bits, 4);
  return Value;
}

void WriteSingle(TStream* Stream, float Value) {
  std::uint32_t Bits;
  std::memcpy(&Bits, &Value, 4);
  WriteInt32(Stream, static_cast<std::int32_t>(Bits));
}

// The upper bound for lengths and counts read from the stream, so a corrupt header can't make
// ReadData allocate more than the stream could hold.
std::int64_t BytesLeft(TStream* Stream) { return Stream->GetSize() - Stream->GetPosition(); }

// Runs at static initialisation and registers the band class with its reader and writer, so
// ReadObject in ReadData can recreate bands and WriteObject can store them.
const bool BandClassRegistered = [] {
  RegisterObjectClass<TMMEQFilter>(
      [](TObject* Item, TStream* Stream) { static_cast<TMMEQFilter*>(Item)->ReadFromStream(Stream); },
      [](TObject* Item, TStream* Stream) { static_cast<TMMEQFilter*>(Item)->WriteToStream(Stream); });
  return true;
}();

// Holds a filter update (one design, processing waiting) for a scope.
class TFilterUpdate {
 public:
  // Begin in the constructor and End in the destructor, so the filter leaves its update state even
  // when applying a band raises.
  explicit TFilterUpdate(PFftFilter Filter) : filter_(Filter) { BeginFftFilterUpdate(filter_); }
  ~TFilterUpdate() { EndFftFilterUpdate(filter_); }
  TFilterUpdate(const TFilterUpdate&) = delete;
  TFilterUpdate& operator=(const TFilterUpdate&) = delete;

 private:
  PFftFilter filter_;
};

}  // namespace

// --- TMMEQFilter ---------------------------------------------------------------------------

TMMEQFilter::TMMEQFilter(float LowFreq, float HighFreq, float Gain)
    : lowFreq_(LowFreq), highFreq_(HighFreq), gain_(Gain) {}

void TMMEQFilter::SetEnabled(bool Value) {
  // Only a real change notifies, so setting the same flag again doesn't reapply the band.
  if (StoreChanged(enabled_, Value)) Changed();
}

void TMMEQFilter::SetValues(float LowFreq, float HighFreq, float Gain) {
  // NaN never compares equal, so a NaN in the new or the stored values always counts as a change.
  if (LowFreq == lowFreq_ && HighFreq == highFreq_ && Gain == gain_) return;
  lowFreq_ = LowFreq;
  highFreq_ = HighFreq;
  gain_ = Gain;
  Changed();
}

// Index 0 is the low frequency, 1 the high one and 2 the gain; any other index keeps all three
// values and so changes nothing.
void TMMEQFilter::SetValue(int Index, float Value) {
  float V[3] = {lowFreq_, highFreq_, gain_};
  if (Index >= 0 && Index < 3) V[Index] = Value;
  SetValues(V[0], V[1], V[2]);
}

// Each setter sends its own notice, so copying a band that differs in both values and enabled flag
// notifies twice.
void TMMEQFilter::Assign(const TMMEQFilter& Source) {
  SetValues(Source.lowFreq_, Source.highFreq_, Source.gain_);
  tag_ = Source.tag_;
  SetEnabled(Source.enabled_);
}

// Thirteen bytes: the enabled byte, then the low frequency, the high frequency and the gain as
// little-endian floats.
void TMMEQFilter::WriteToStream(TStream* Stream) const {
  const std::uint8_t Enabled = enabled_ ? 1 : 0;
  Stream->WriteBuffer(&Enabled, 1);
  WriteSingle(Stream, lowFreq_);
  WriteSingle(Stream, highFreq_);
  WriteSingle(Stream, gain_);
}

// All three values are read and checked before anything changes. Infinite or NaN values raise, so
// a corrupt stream can't reach the filter. The enabled flag is stored without a notice, and only a
// change of values calls Changed.
void TMMEQFilter::ReadFromStream(TStream* Stream) {
  std::uint8_t Enabled = 0;
  Stream->ReadBuffer(&Enabled, 1);
  const float Low = ReadSingle(Stream);
  const float High = ReadSingle(Stream);
  const float Gain = ReadSingle(Stream);
  if (!std::isfinite(Low) || !std::isfinite(High) || !std::isfinite(Gain)) throw InvalidStream();
  enabled_ = Enabled != 0;
  SetValues(Low, High, Gain);
}

void TMMEQFilter::Changed() {
  if (changeCallback_) changeCallback_(this);
}

// --- TMMEQFilterList -----------------------------------------------------------------------

TMMEQFilter* TMMEQFilterList::GetItem(int Index) const { return dynamic_cast<TMMEQFilter*>(Get(Index)); }

// Only bands get the callback into the owning equalizer; other objects are stored without one.
// Bands made by Assign or ReadData thus report their later edits to BandChanged.
int TMMEQFilterList::Add(TObject* Item) {
  const int Index = TObjectList::Add(Item);
  if (auto* Band = dynamic_cast<TMMEQFilter*>(Item)) {
    TMMEqualizer* E = &equalizer_;
    Band->SetChangeCallback([E](TMMEQFilter* B) { E->BandChanged(B); });
  }
  return Index;
}

// A source of another list type goes to the base class, nullptr empties the list, and the list
// itself is left alone. The copies are made inside the list's update pair and the equalizer's
// updating scope, so their notices are not applied band by band.
void TMMEQFilterList::Assign(const TPersistent* Source) {
  const auto* Other = dynamic_cast<const TMMEQFilterList*>(Source);
  if (Source && !Other) {
    TObjectList::Assign(Source);
    return;
  }
  if (Other == this) return;
  TMMUpdateGuard Update(*this);
  TMMEqualizer::TUpdating Updating(equalizer_);
  // The old bands go even when Other is nullptr, which leaves the list empty.
  FreeAll();
  if (!Other) return;
  for (int I = 0; I < Other->GetCount(); ++I) {
    const TMMEQFilter* From = Other->GetItem(I);
    if (!From) continue;
    // The unique_ptr guards the new band until Add has stored it, and is then released.
    auto Band = std::make_unique<TMMEQFilter>();
    Band->Assign(*From);
    Add(Band.get());
    Band.release();
  }
}

void TMMEQFilterList::ReadData(TStream* Stream) {
  std::uint8_t Magic[4];
  if (Stream->Read(Magic, 4) != 4 || std::memcmp(Magic, EqualizerMagic, 4) != 0) throw InvalidStream();
  std::uint8_t Owns = 0;
  Stream->ReadBuffer(&Owns, 1);
  const std::int32_t Length = ReadInt32(Stream);
  // Checked before the string is allocated: a length of 1000 with 40 bytes left raises instead of
  // reserving 1000 bytes.
  if (Length < 0 || Length > BytesLeft(Stream)) throw InvalidStream();
  std::string Description(static_cast<std::size_t>(Length), '\0');
  Stream->ReadBuffer(Description.data(), Length);
  const std::int32_t FFTLength = ReadInt32(Stream);
  std::uint8_t CountBytes[2];
  Stream->ReadBuffer(CountBytes, 2);
  // Signed, so a count with its top bit set reads as negative and is refused below.
  const auto Count = static_cast<std::int16_t>(GetLE16(CountBytes));
  // Every band takes at least its name's length byte.
  if (Count < 0 || Count > BytesLeft(Stream)) throw InvalidStream();
  // Bands are parsed into this vector first. If a record is not a band, or reading raises, the
  // vector frees what was read and the list stays as it was.
  std::vector<std::unique_ptr<TMMEQFilter>> Bands;
  Bands.reserve(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    std::unique_ptr<TObject> Item(ReadObject(Stream));
    auto* Band = dynamic_cast<TMMEQFilter*>(Item.get());
    if (!Band) throw InvalidStream();
    // Released only after the type check, so a non-band object is still freed by Item when the
    // throw leaves the scope.
    Item.release();
    Bands.emplace_back(Band);
  }

  // The whole stream is good: only now does anything change.
  TMMUpdateGuard Update(*this);
  TMMEqualizer::TUpdating Updating(equalizer_);
  FreeAll();
  // An empty description keeps the current one; SetFFTLength clamps and rounds the stored length.
  if (Length > 0) equalizer_.SetDescription(Description);
  equalizer_.SetFFTLength(FFTLength);
  SetCapacity(GetCount() + Count);
  for (auto& Band : Bands) {
    Add(Band.get());
    Band.release();
  }
}

void TMMEQFilterList::Changed(bool Changing) {
  if (Changing) {
    equalizer_.listUpdate_ = true;
    equalizer_.listReshaped_ = false;
  }
  TObjectList::Changed(Changing);
}

void TMMEQFilterList::DoChanging() {
  // Outside an update pair the list's own change notice follows at once and applies every
  // band; BeginUpdate comes here too, before its count rises.
  if (GetUpdateCount() > 0) equalizer_.listReshaped_ = true;
  TObjectList::DoChanging();
}

// Mirrors ReadData field by field; the band count is stored in 16 bits.
void TMMEQFilterList::WriteData(TStream* Stream) {
  Stream->WriteBuffer(EqualizerMagic, 4);
  const std::uint8_t Owns = GetOwnsObjects() ? 1 : 0;
  Stream->WriteBuffer(&Owns, 1);
  const std::string& Description = equalizer_.GetDescription();
  WriteInt32(Stream, static_cast<std::int32_t>(Description.size()));
  Stream->WriteBuffer(Description.data(), static_cast<std::int64_t>(Description.size()));
  WriteInt32(Stream, equalizer_.GetFFTLength());
  std::uint8_t CountBytes[2];
  PutLE16(CountBytes, static_cast<std::uint16_t>(GetCount()));
  Stream->WriteBuffer(CountBytes, 2);
  for (int I = 0; I < GetCount(); ++I) WriteObject(Get(I), Stream);
}

// --- TMMEqualizer --------------------------------------------------------------------------

TMMEqualizer::TMMEqualizer(TComponent* AOwner)
    : TMMDSPComponent(AOwner), filters_(std::make_unique<TMMEQFilterList>(*this)) {
  filters_->OnChange = [this](TObject*) { ListChanged(); };
  // The call checks alive_, which BeforeDestruction clears, so a call that a non-DSP thread queued
  // to the main thread does nothing once destruction has begun.
  overflowCall_ = [this, Alive = alive_] {
    if (*Alive) DoPcmOverflow();
  };
}

TMMEqualizer::~TMMEqualizer() = default;

void TMMEqualizer::BeforeDestruction() {
  *alive_ = false;
  TMMDSPComponent::BeforeDestruction();
  FreeFilter();
}

bool TMMEqualizer::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::InputOutput);
}

// Switching either way clears the filter's state while it exists, so after re-enabling no audio
// from before the switch is mixed in.
void TMMEqualizer::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  enabled_.store(Value, std::memory_order_relaxed);
  if (active_) ClearFftFilter(filter_);
}

// Out-of-range rates are held to 4000..100000 Hz; for example 192000 is stored as 100000.
void TMMEqualizer::SetSampleRate(std::int32_t Value) {
  if (Value == sampleRate_) return;
  sampleRate_ = std::clamp(Value, 4000, 100000);
}

// Clamped to 8..4096, then rounded down to a power of two: 1000 gives 512, 5000 gives 4096, and 3
// gives 8.
void TMMEqualizer::SetFFTLength(std::int32_t Value) {
  Value = std::clamp(Value, 8, 4096);
  std::int32_t Length = 8;
  while (Length * 2 <= Value) Length *= 2;
  if (Length == fftLength_) return;
  // The new filter is built first and swapped in under the lock, so the buffer thread sees either
  // the old filter or the new one, never a half-built one. The old filter is freed outside the
  // lock. If creation fails, the old filter and length stay.
  if (active_) {
    PFftFilter New = CreateFftFilter(GetWaveFormat(), Length);
    if (!New) throw std::bad_alloc();
    SetFftFilterWindow(New, window_);
    PFftFilter Old;
    {
      std::lock_guard Guard(filterLock_);
      Old = filter_;
      filter_ = New;
    }
    FreeFftFilter(Old);
  }
  fftLength_ = Length;
  // A new filter starts without bands, so every band is applied again.
  ApplyAllBands();
}

void TMMEqualizer::SetDescription(const std::string& Value) {
  if (Value != description_) description_ = Value;
}

void TMMEqualizer::SetFilters(const TMMEQFilterList* Value) { filters_->Assign(Value); }

void TMMEqualizer::SetChannel(TMMChannel Value) { channel_.store(Value, std::memory_order_relaxed); }

void TMMEqualizer::SetWindow(TMMFFTWindow Value) {
  if (!StoreChanged(window_, Value)) return;
  if (active_) SetFftFilterWindow(filter_, window_);
}

// A disabled band keeps its range with gain 0, so a queued change that disables it rewrites its
// bins instead of being skipped.
TMMEqualizer::TBandSetting TMMEqualizer::SettingOf(const TMMEQFilter& Band) {
  return {Band.GetLowFreq(), Band.GetHighFreq(), Band.GetEnabled() ? Band.GetGain() : 0.0f};
}

void TMMEqualizer::ApplyBand(const TBandSetting& Setting) {
  SetFftFilterBand(filter_, Setting.LowFreq, Setting.HighFreq, Setting.GainDb);
}

void TMMEqualizer::BandChanged(TMMEQFilter* Band) {
  // Inside the equalizer's updating scope the notice is dropped; ListChanged then discards any
  // held settings.
  if (updating_) return;
  if (filters_->GetUpdateCount() > 0) {
    // A band's bins are set over what earlier changes left, so the held changes keep
    // their order and their values of the moment.
    if (active_ && Band) heldBands_.push_back(SettingOf(*Band));
    return;
  }
  // Outside an update the band is applied at once over the current bins, and the equalizer reports
  // a change.
  if (active_ && Band) ApplyBand(SettingOf(*Band));
  Changed();
}

// Acts only at the outermost end of an update. If only band edits happened, the held settings are
// applied in order. A reshaped list, or a notice that came without a list update, zeroes all bins
// and applies every enabled band.
void TMMEqualizer::ListChanged() {
  if (filters_->GetUpdateCount() != 0) return;
  const bool BandsOnly = listUpdate_ && !listReshaped_;
  listUpdate_ = false;
  listReshaped_ = false;
  if (updating_) {
    heldBands_.clear();
    return;
  }
  if (BandsOnly)
    ApplyHeldBands();
  else
    ApplyAllBands();
  Changed();
}

// One filter update wraps all held settings, so the filter is redesigned once for the whole batch.
void TMMEqualizer::ApplyHeldBands() {
  if (active_ && !heldBands_.empty()) {
    TFilterUpdate Update(filter_);
    for (const TBandSetting& Setting : heldBands_) ApplyBand(Setting);
  }
  heldBands_.clear();
}

void TMMEqualizer::ApplyAllBands() {
  // Every band in its present state supersedes any held change.
  heldBands_.clear();
  if (!active_) return;
  TFilterUpdate Update(filter_);
  // Bins are zeroed first because each band sets its bins over what is already there; disabled
  // bands add nothing.
  ResetBands();
  for (int I = 0; I < filters_->GetCount(); ++I) {
    const TMMEQFilter* Band = filters_->GetItem(I);
    if (Band && Band->GetEnabled()) ApplyBand(SettingOf(*Band));
  }
}

void TMMEqualizer::ResetBands() {
  // The range covers half the spectrum of the largest filter, so bins are cleared for any length
  // in use.
  if (active_) SetFftFilterBins(filter_, 0, MaxFftFilterLength / 2, 0.0f);
}

void TMMEqualizer::Changed() {
  if (OnChange) OnChange(this);
}

void TMMEqualizer::DoPcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

void TMMEqualizer::Assign(const TPersistent* Source) {
  const auto* Other = dynamic_cast<const TMMEqualizer*>(Source);
  // Only another equalizer is copied; any other source, nullptr included, leaves this one
  // unchanged.
  if (!Other) return;
  SetChannel(Other->GetChannel());
  SetEnabled(Other->GetEnabled());
  SetDescription(Other->GetDescription());
  SetFFTLength(Other->GetFFTLength());
  SetWindow(Other->GetWindow());
  SetFilters(Other->GetFilters());
  SetSampleRate(Other->GetSampleRate());
}

void TMMEqualizer::SetWaveFormat(const WAVEFORMATEX* Format) {
  // While designing, any format is taken unchecked. At run time only supported PCM above 8 bits
  // passes, and its rate becomes the sample rate, clamped.
  if (Format && !HasState(csDesigning)) {
    if (!IsSupportedPcmFormat(Format) || Format->wBitsPerSample == 8)
      throw EMMEqualizerError(LoadPackString(TMMMessage::InvalidWaveFormat));
    SetSampleRate(static_cast<std::int32_t>(Format->nSamplesPerSec));
  }
  TMMDSPComponent::SetWaveFormat(Format);
}

std::int32_t TMMEqualizer::GetLatency() const {
  // The filter's delay in frames for the length in use; 0 while disabled or for a format the
  // filter doesn't take.
  return GetEnabled() && Filters(GetWaveFormat()) ? FftFilterLatency(FftFilterLengthFor(fftLength_)) : 0;
}

void TMMEqualizer::Open() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  // The filter is built only when none exists and the format suits it, so a second Open keeps the
  // existing filter. active_ is set before ApplyAllBands, which does nothing while inactive.
  if (!active_ && Filters(Format)) {
    PFftFilter New = CreateFftFilter(Format, fftLength_);
    if (!New) throw std::bad_alloc();
    SetFftFilterWindow(New, window_);
    {
      std::lock_guard Guard(filterLock_);
      filter_ = New;
    }
    active_ = true;
    ApplyAllBands();
  }
  TMMDSPComponent::Open();
}

void TMMEqualizer::FreeFilter() {
  PFftFilter Old;
  {
    std::lock_guard Guard(filterLock_);
    Old = filter_;
    filter_ = nullptr;
  }
  active_ = false;
  FreeFftFilter(Old);
}

void TMMEqualizer::Close() {
  if (active_) FreeFilter();
  TMMDSPComponent::Close();
}

void TMMEqualizer::Start() {
  // Bands are reapplied and the filter state cleared at every start, so a run begins from silence
  // with the current settings.
  ApplyAllBands();
  if (active_) ClearFftFilter(filter_);
  TMMDSPComponent::Start();
}

void TMMEqualizer::Reset() {
  if (active_) ClearFftFilter(filter_);
  TMMDSPComponent::Reset();
}

void TMMEqualizer::ProcessBuffer(PWaveHdr lpWaveHdr) {
  if (!GetEnabled() || !lpWaveHdr || !lpWaveHdr->lpData) return;
  bool Clipped;
  {
    // Held for the whole call, so Close or a length change waits until the buffer in progress is
    // done.
    std::lock_guard Guard(filterLock_);
    if (!filter_) return;
    int Mode = 0;
    switch (GetChannel()) {
      case TMMChannel::chLeft: Mode = 1; break;
      case TMMChannel::chRight: Mode = 2; break;
      default: break;
    }
    Clipped = ProcessFftFilter(filter_, Mode, lpWaveHdr->lpData, lpWaveHdr->dwBytesRecorded);
  }
  // Outside the lock: the main thread may be waiting for it while this thread waits for
  // the main thread.
  if (Clipped && OnPcmOverflow) SyncWithDspThread(overflowCall_);
}

void TMMEqualizer::BufferReady(PWaveHdr lpWaveHdr) {
  // Filtered in place before the buffer is passed on.
  ProcessBuffer(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMEqualizer::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  // The upstream pull fills the buffer first, then it is filtered in place.
  ProcessBuffer(lpWaveHdr);
}
