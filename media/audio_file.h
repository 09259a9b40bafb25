#pragma once
// The one file source the programs play through: a chain source that opens any
// registered file format by name, decodes it to PCM through a compressed-format decoder
// it owns, and applies volume, panning, a short start ramp, fade-in and fade-out while the
// data is pulled through it. Positions, lengths and fades are in milliseconds.
//
// Its inner chain is: inner file -> ADPCM converter -> PCM converter -> this component ->
// Output. The inner file heads the chain, so a driver's Open and Start reach it like any
// node. The PCM converter decodes, through the compression manager, what the ADPCM
// converter leaves (IMA ADPCM, A-law, mu-law); PCM passes both unchanged.
//
// Threads: BufferLoad runs on the thread of the driver that pulls (a device or trigger
// thread); OnError fires there. Everything else (names, positions, volume, panning,
// fades) is called from the main thread. One recursive lock serialises all of them:
// a pull is never inside the inner file while it is sought or replaced, and a volume,
// position or fade change takes effect between two buffers. Formats travel downstream
// only outside the lock, so a driver that stops for a new format never waits on a
// puller that waits on the lock. A file replaced while the chain runs plays silence until
// the chain is opened again.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mm_object.h"
#include "engine/latency_compensation.h"
#include "engine/mm_types.h"
#include "media/acm_converter.h"
#include "media/adpcm_converter.h"
#include "media/custom_file.h"
#include "media/fade_list.h"

// Volume and pan to the gains of the first (left) and second (right) channel: the side
// panned away from is scaled by (32768 - |Pan|) / 32768, truncating.
void PanGains(std::int32_t Volume, std::int32_t Pan, std::int32_t& Left, std::int32_t& Right);

class TMMBaseAudioFile : public TMMDSPComponent {
 public:
  explicit TMMBaseAudioFile(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  std::string ClassName() const override { return "TMMBaseAudioFile"; }
  virtual void SetFileName(const std::string& Value) = 0;
  virtual std::string GetFileName() const = 0;
  virtual std::string GetFilter() const = 0;
};

class TMMCustomAudioFile : public TMMBaseAudioFile, public IMMClosingSilence {
 public:
  explicit TMMCustomAudioFile(TComponent* AOwner);
  std::string ClassName() const override { return "TMMCustomAudioFile"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Output); }

  // --- File ----------------------------------------------------------------------------
  // Closes the current file and offers the name to each registered class in probe order;
  // the first whose CanLoad accepts it opens it (its own errors pass on). EMMAudioError
  // "This is not a valid Audiofile" when no class accepts an existing file. An empty
  // name or a missing file leaves the component empty without an error. The current
  // name again is opened again: the file as it is now, from its start. A file whose
  // format the chain behind refuses (its error passes on) is closed again, so nothing of
  // it is played and the same name again meets the same refusal.
  void SetFileName(const std::string& Value) override;
  std::string GetFileName() const override;
  // Every registered class's filter with "All Audio Files" in front.
  std::string GetFilter() const override;
  TMMAudioFileType GetFileType() const;
  bool IsEmpty() const;
  std::int32_t GetBlockSize() const;
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value);
  // An MPEG file's trailing header; 0 and ignored for every other type.
  std::int32_t GetMpegTrailingHeader() const;
  void SetMpegTrailingHeader(std::int32_t Value);
  void CloseAudioFile();
  // Length of the loaded file in ms.
  std::int64_t GetLength() const;
  // False (the default): the PCM leaves at the depth the file decodes to. True: 8-bit PCM
  // leaves widened to 16 bits ((u - 128) * 256), for a chain that filters 16-bit PCM only;
  // every other depth leaves as decoded. Set before a file is named.
  bool GetWidenEightBit() const { return widenEightBit_; }
  void SetWidenEightBit(bool Value) { widenEightBit_ = Value; }
  // The PCM format the file decodes to, before any widening; nil without a file.
  const WAVEFORMATEX* GetDecodedFormat() const;
  // Whether anything of the file at the name moved since its name was set (its size, times,
  // inode or change time): the cheap look a new read takes before it meets the file afresh.
  // False without a file. Main thread; the lock is held only to read the name.
  bool ChangedSinceLoad() const;
  // Whether the file still holds every byte the inner file read of it since the chain last
  // opened it (its ReadHolds), also once the chain closed; true without a file. Main thread.
  bool ReadHolds() const;
  // Whether the stream ended because its file changed on the disk while it was read (the
  // inner file raised EMMFileChanged, at a pull or a seek): the stream then ends at once
  // with its closing silence, nothing of the changed bytes in it and no loop restarting it,
  // and the road that pulled it tells the user. Taking it clears it; so do a start and a
  // new file. Any thread.
  bool TakeFileChange();

  // --- Gains and positions -------------------------------------------------------------
  // True (the default): volume, panning, the start ramp and the fades shape the data.
  // False: the data passes as decoded, sample for sample (a file converted to another
  // format must not be changed); takes effect at the next start.
  bool GetFadesOn() const { return fadesOn_; }
  void SetFadesOn(bool Value);
  // Q14 (16384 is unity), limited to 0..32768.
  std::int32_t GetVolume() const { return volume_; }
  void SetVolume(std::int32_t Value);
  // -32768 (left) .. 32768 (right), 0 the centre; limited.
  std::int32_t GetPanning() const { return panning_; }
  void SetPanning(std::int32_t Value);
  // Limited to 0..length. While started the stream goes on from there with a new ramp.
  void SetPosition(std::int64_t Ms);
  std::int64_t GetPosition() const;
  // Fade-in and fade-out lengths; the fade-out ends at the end of the file (FadeOutStart
  // is not used: the start follows from the length).
  void SetFades(std::int64_t FadeIn, std::int64_t FadeOutLength, std::int64_t FadeOutStart);
  void RebuildFades();
  // While started: fades out from here over Ms and ends the data there. Stop and Reset
  // give back the fade-out set before.
  void FadeOut(std::int64_t Ms);

  // --- Reading without a driver ---------------------------------------------------------
  // Only when not open and without Output: the inner chain from the inner file to this
  // component gets the buffer size and is opened.
  void OpenChain(std::int32_t BufferSize);
  void StartChain();
  void StopChain();
  void ResetChain();
  void CloseChain();
  // One buffer pulled through BufferLoad; its byte count (0 when not open and started).
  std::int64_t ReadBuffer(void* Data, std::int64_t Size, bool& More);
  void AbortRead();

  // --- Chain ---------------------------------------------------------------------------
  void InputFormatChanged(const WAVEFORMATEX* Format) override;
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  // The last BufferLoad delivered the stream's closing silence, not data (on the pulling
  // thread, after the pull).
  bool LastWasClosingSilence() const override { return closingSilence_; }

  TNotifyEvent OnFileLoading;
  TNotifyEvent OnFileLoaded;
  // The inner file reported a change (on the thread that changed it).
  TNotifyEvent OnChange;
  TMMErrorEvent OnError;

 protected:
  void BeforeDestruction() override;

 private:
  void TryOpenFileClass(const TMMFileClass* Class, const std::string& Name);
  // Under the lock: takes the inner file out of the chain; the caller frees it.
  TMMCustomFile* DetachInnerFile();
  static void FreeInnerFile(TMMCustomFile* File);
  // Offers the converter's format downstream when it differs from the current one.
  void ForwardFormat();
  const WAVEFORMATEX* Format() const {
    return format_.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(format_.data());
  }
  std::int64_t MsToBytes(std::int64_t Ms) const;
  void RestartCounters();
  // Under the lock: the inner file to Ms; a file found changed there marks fileChanged_.
  void SeekInner(std::int64_t Ms);
  void RestoreFadeOut();
  // Keeps the last whole frame of delivered 8- or 16-bit PCM (no allocation: the audio path).
  void KeepLastFrame(const char* Data, std::int64_t Bytes);
  // Fills the closing buffer of a stream ended by a change of its file: a ramp from the last
  // frame kept down to silence over the start ramp's length (as much as Room takes), so it ends
  // without a click; 4 bytes of silence without a frame kept. Its byte count.
  std::int64_t RampDownFromLastFrame(char* Data, std::int64_t Room) const;
  template <class Op>
  void WalkInnerChain(Op Operation);

  mutable TMMCriticalSection lock_;
  // The named file as it was when it was offered to the file classes (main thread).
  TFileState loadedState_;
  bool enabled_ = true;
  bool ended_ = false;
  bool fillerSent_ = false;
  bool fileChanged_ = false;
  // Set by the pull that delivers the closing silence, cleared by every other pull.
  bool closingSilence_ = false;
  BYTE fillByte_ = 0;
  std::int64_t bytesDelivered_ = 0;
  // The last frame delivered with the fades on since the counters restarted, and its size
  // (0: none): data passed as decoded ends at a change with plain silence.
  std::array<std::uint8_t, 64> lastFrame_{};
  std::int32_t lastFrameBytes_ = 0;
  std::unique_ptr<TMMFadeList> fadeList_;
  std::int64_t playStart_ = 0;
  std::int64_t length_ = 0;
  std::int64_t bytesToPlay_ = 0;
  std::int64_t fadeInLength_ = 0;
  std::int64_t fadeOutLength_ = 0;
  std::int64_t savedFadeOutStart_ = 0;
  std::int64_t savedFadeOutLength_ = 0;
  std::int32_t volume_ = 16384;
  std::int32_t panning_ = 0;
  bool fadingOut_ = false;
  bool fadeOutEndsData_ = false;
  bool fadesOn_ = true;
  std::int64_t fadeOutStart_ = 2147483647;
  bool streamStarted_ = false;
  bool streamOpen_ = false;
  TMMCustomFile* inner_ = nullptr;
  const TMMFileClass* innerClass_ = nullptr;
  bool widenEightBit_ = false;
  // The open file's 8-bit PCM is widened by the PCM converter.
  bool widened_ = false;
  TMMADPCMConverter* adpcm_ = nullptr;
  TMMPCMConverter* pcm_ = nullptr;
  BYTE decryptMode_ = 0;
  TMMDecryptCallback decryptCallback_ = nullptr;
  void* decryptData_ = nullptr;
  // The format BufferLoad works with, changed under the lock.
  std::vector<std::uint8_t> format_;
  // Set on the main thread while the lock is held, so that formats reaching this
  // component then are forwarded only once the lock is released.
  bool deferFormat_ = false;
};

class TMMAudioFile : public TMMCustomAudioFile {
 public:
  explicit TMMAudioFile(TComponent* AOwner) : TMMCustomAudioFile(AOwner) {}
  std::string ClassName() const override { return "TMMAudioFile"; }
};
