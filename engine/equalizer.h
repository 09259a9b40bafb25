#pragma once
// The graphic equalizer node: 16-bit PCM passing it in either direction of the chain is
// filtered by the FFT filter, whose response is drawn by a list of bands (a frequency
// range and a gain in decibels each). The main window holds one, with a band per slider.
//
// Threads: properties, bands and the band list change on the main thread, and OnChange
// fires there. Buffers are filtered on the thread that moves them. OnPcmOverflow runs on
// the main thread through SyncWithDspThread: a DSP thread waits for it, any other
// buffer thread only queues it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/fft.h"
#include "engine/fft_filter.h"
#include "engine/mm_types.h"
#include "engine/object_list.h"
#include "platform/vcl/streams.h"
#include "platform/win/sync.h"

class TMMEqualizer;

// One band: a frequency range in Hz and a gain in dB. Stored as its Enabled byte and the
// three values as little-endian singles; registered with the object registry under
// "TMMEQFilter".
class TMMEQFilter : public TObject {
 public:
  // All values 0, enabled, no change callback.
  TMMEQFilter() = default;
  // The band from LowFreq to HighFreq at Gain.
  TMMEQFilter(float LowFreq, float HighFreq, float Gain);
  std::string ClassName() const override { return "TMMEQFilter"; }

  float GetLowFreq() const { return lowFreq_; }
  void SetLowFreq(float Value) { SetValue(0, Value); }
  float GetHighFreq() const { return highFreq_; }
  void SetHighFreq(float Value) { SetValue(1, Value); }
  float GetGain() const { return gain_; }
  void SetGain(float Value) { SetValue(2, Value); }
  // For the owner's use; not stored.
  std::int32_t GetTag() const { return tag_; }
  void SetTag(std::int32_t Value) { tag_ = Value; }
  bool GetEnabled() const { return enabled_; }
  // A different value is stored, then Changed.
  void SetEnabled(bool Value);

  // When any of the three differs from the stored one, stores all three and calls Changed.
  void SetValues(float LowFreq, float HighFreq, float Gain);
  // Replaces value Index (0 LowFreq, 1 HighFreq, 2 Gain, any other none), then SetValues.
  void SetValue(int Index, float Value);
  // The values, Tag and Enabled of Source, through the setters.
  void Assign(const TMMEQFilter& Source);

  // Enabled as one byte, then LowFreq, HighFreq, Gain as 4-byte singles.
  virtual void WriteToStream(TStream* Stream) const;
  // The layout above. Any non-zero byte means enabled; a value that is not a finite number
  // raises EStreamError "Invalid Object stream" before the band changes.
  virtual void ReadFromStream(TStream* Stream);
  // Calls the change callback when one is set.
  virtual void Changed();

  // The callback Changed calls; the band list sets it to its equalizer's BandChanged.
  void SetChangeCallback(std::function<void(TMMEQFilter*)> Callback) { changeCallback_ = std::move(Callback); }

 private:
  float lowFreq_ = 0.0f;
  float highFreq_ = 0.0f;
  float gain_ = 0.0f;
  std::int32_t tag_ = 0;
  bool enabled_ = true;
  std::function<void(TMMEQFilter*)> changeCallback_;
};

// The equalizer's bands, in the order they are applied (a later band wins where ranges
// overlap). Stored as "ObjectContainer", little-endian:
//   "EQU\0", OwnsObjects (1 byte), description length L (int32), L description bytes,
//   FFTLength (int32), band count N (int16), N bands (name length 11, "TMMEQFilter",
//   Enabled byte, LowFreq, HighFreq, Gain as singles).
// Main thread only.
class TMMEQFilterList : public TObjectList {
 public:
  explicit TMMEQFilterList(TMMEqualizer& Equalizer) : equalizer_(Equalizer) {}
  std::string ClassName() const override { return "TMMEQFilterList"; }

  TMMEqualizer& GetEqualizer() const { return equalizer_; }
  // The band at Index (the list error outside 0 .. Count - 1).
  TMMEQFilter* GetItem(int Index) const;
  // The inherited Add; a band then reports its changes to the equalizer's BandChanged.
  int Add(TObject* Item) override;
  // From another band list or nullptr: the bands are replaced by copies of Source's, with
  // one change notice at the end. Other sources raise the assignment error.
  void Assign(const TPersistent* Source) override;

  // The stream above. Reading checks the whole stream before anything changes: a wrong
  // magic, a length or count the data cannot hold, an item that is not a band or a band
  // value that is not a finite number raise EStreamError "Invalid Object stream", data
  // that ends early the stream's read error, an unknown class the registry's error; the
  // bands, Description and FFTLength then stay as they were. A good stream replaces the
  // bands and sets Description (when L > 0) and FFTLength through their setters, with one
  // change notice. The list always owns its bands, whatever the stored byte says.
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;

 protected:
  // The outermost BeginUpdate/EndUpdate pair: the equalizer holds band changes made
  // inside it and applies them at its end with one kernel design.
  void Changed(bool Changing) override;
  // Adding, inserting, deleting or clearing bands inside an update pair makes its end
  // apply every band afresh.
  void DoChanging() override;

 private:
  TMMEqualizer& equalizer_;
};

class TMMEqualizer : public TMMDSPComponent {
 public:
  explicit TMMEqualizer(TComponent* AOwner);
  ~TMMEqualizer() override;
  std::string ClassName() const override { return "TMMEqualizer"; }
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties (main thread) ------------------------------------------------------
  bool GetEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  // A different value is stored; the filter's stream state is cleared, so re-enabling
  // starts clean. While disabled, buffers pass untouched.
  void SetEnabled(bool Value);
  std::int32_t GetSampleRate() const { return sampleRate_; }
  // A different value is limited to 4000 .. 100000 and stored; an open filter keeps the
  // rate it was made with.
  void SetSampleRate(std::int32_t Value);
  std::int32_t GetFFTLength() const { return fftLength_; }
  // Limited to 8 .. 4096 and rounded down to a power of two (the filter itself runs at
  // most 1024). A new length while active replaces the filter (std::bad_alloc when it
  // cannot be made; the old one then stays) and applies all bands again.
  void SetFFTLength(std::int32_t Value);
  const std::string& GetDescription() const { return description_; }
  void SetDescription(const std::string& Value);
  TMMEQFilterList* GetFilters() const { return filters_.get(); }
  // Filters.Assign(Value).
  void SetFilters(const TMMEQFilterList* Value);
  TMMChannel GetChannel() const { return channel_.load(std::memory_order_relaxed); }
  // chBoth filters every channel, chLeft / chRight only that one of stereo data.
  void SetChannel(TMMChannel Value);
  TMMFFTWindow GetWindow() const { return window_; }
  // A different value is stored and, while active, the filter redesigned.
  void SetWindow(TMMFFTWindow Value);
  // True between an Open that made the filter and Close.
  bool GetActive() const { return active_; }
  // The frames by which what passes the equalizer trails its input, as the chain is wired
  // now: with Enabled and a format it filters (16-bit PCM, one or two channels), the
  // latency of the filter its FFTLength makes; else 0. With Channel chLeft or chRight only
  // that channel trails: the other passes as it came. Main thread.
  std::int32_t GetLatency() const;
  // How many times the active filter's kernel was designed since it was made (0 while
  // inactive): what a run of band changes cost.
  std::uint64_t GetKernelDesigns() const { return GetFftFilterDesignCount(filter_); }

  // Main thread.
  TNotifyEvent OnChange;
  // Main thread, after a buffer whose output had to be saturated.
  TNotifyEvent OnPcmOverflow;

  // --- Bands (main thread) -----------------------------------------------------------
  // A band's change: while active its range is set to its gain (0 dB when disabled);
  // then Changed. Ignored while the band list is being replaced or read. Inside an update
  // pair of the band list the change waits for the pair's end: the waiting changes are
  // then set in the order they came and the kernel designed once, so the result is bit
  // for bit that of the same changes made one by one, and Changed fires once.
  void BandChanged(TMMEQFilter* Band);
  // The band list's change notice: at the end of an update pair in which only bands
  // changed, the waiting band changes (above); else ApplyAllBands. Then Changed.
  void ListChanged();
  // While active: every bin to 0 dB, then every enabled band in list order, designed once.
  virtual void ApplyAllBands();
  // While active: every bin to 0 dB.
  virtual void ResetBands();
  // Fires OnChange.
  virtual void Changed();
  // From another equalizer: Channel, Enabled, Description, FFTLength, Window, Filters and
  // SampleRate, in this order, through their setters. Anything else is ignored.
  void Assign(const TPersistent* Source) override;

  // --- Chain ---------------------------------------------------------------------------
  // A format must be supported PCM and not 8-bit (anything at design time); its rate
  // becomes SampleRate. Else EMMEqualizerError "Invalid WaveFormat".
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // Makes the filter when the format is 16-bit PCM with one or two channels; other
  // formats (none, four channels) leave the node inactive, passing buffers untouched.
  void Open() override;
  void Close() override;
  // Applies all bands and clears the filter's stream state.
  void Start() override;
  void Reset() override;
  // Push: filters the buffer, then passes it on. Buffer thread.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // Pull: pulls the buffer, then filters it. Buffer thread.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  // Fires OnPcmOverflow (main thread).
  virtual void DoPcmOverflow();
  void BeforeDestruction() override;

 private:
  friend class TMMEQFilterList;
  // Sets the updating flag for a scope, also when it ends by an exception.
  class TUpdating {
   public:
    explicit TUpdating(TMMEqualizer& E) : e_(E), was_(E.updating_) { e_.updating_ = true; }
    ~TUpdating() { e_.updating_ = was_; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

   private:
    TMMEqualizer& e_;
    bool was_;
  };

  // What a band sets on the filter: its range at its gain, or 0 dB when disabled.
  struct TBandSetting {
    float LowFreq, HighFreq, GainDb;
  };
  static TBandSetting SettingOf(const TMMEQFilter& Band);

  void ProcessBuffer(PWaveHdr lpWaveHdr);
  void ApplyBand(const TBandSetting& Setting);
  // The band changes held during an update pair of the band list, in one design.
  void ApplyHeldBands();
  void FreeFilter();

  std::atomic<bool> enabled_{true};
  bool active_ = false;
  // Swapped only on the main thread and only under filterLock_, which processing holds
  // while it uses the filter, so a filter is never freed under the audio thread.
  PFftFilter filter_ = nullptr;
  TCriticalSection filterLock_;
  std::string description_ = "Untitled";
  std::int32_t fftLength_ = 256;
  std::unique_ptr<TMMEQFilterList> filters_;
  TMMFFTWindow window_ = TMMFFTWindow::fwHamming;
  std::int32_t sampleRate_ = 4000;
  std::atomic<TMMChannel> channel_{TMMChannel::chBoth};
  bool updating_ = false;
  // Between the band list's BeginUpdate and EndUpdate: the band changes made meanwhile,
  // in order, and whether the list itself changed (then every band is applied afresh).
  bool listUpdate_ = false;
  bool listReshaped_ = false;
  std::vector<TBandSetting> heldBands_;
  // Queued overflow calls check this before touching a node that may have gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void()> overflowCall_;
};
