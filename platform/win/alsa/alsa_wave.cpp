/*
 * Offers the machine's ALSA PCM devices as wave devices in the terms of the Windows wave API.
 * Enumerate lists the devices of each direction, and DeviceList keeps those lists. TAlsaBackend
 * turns a device index into a PCM that OpenPcm opens for the requested format, and TAlsaStream
 * moves interleaved frames in and out of that PCM. Transfers run on the I/O thread that calls
 * Write or Read, while Abort and Drop only set atomic flags that the next transfer reads. ALSA
 * errors become MMRESULT codes at open and text in LastError during transfers.
 */
#include "platform/win/alsa/alsa_wave.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/wave_api.h"
#include "platform/win/wave_backend.h"

namespace {

constexpr DWORD kAllFormats = 0x00000FFF;  // "default" and plughw convert any PCM format
// At 44100 Hz a 10 ms period comes to about 441 frames; ALSA picks the nearest period and buffer
// the device allows, and OpenPcm reads the real period back.
constexpr unsigned kPeriodMicroseconds = 10000;
constexpr unsigned kBufferMicroseconds = 40000;  // small, so "done" stays close to "heard"
constexpr int kWaitMilliseconds = 50;            // how soon a blocked stream sees an abort

struct TAlsaDevice {
  std::string Pcm;   // ALSA's name, for opening
  std::string Name;  // what the user sees
};

std::mutex extraMutex;
std::vector<std::string> extraPcms;

// ALSA prints its own complaints to stderr unless told otherwise.
void SilentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

std::vector<TAlsaDevice> Enumerate(bool output) {
  snd_lib_error_set_handler(SilentErrorHandler);
  std::vector<TAlsaDevice> result;
  // Index 0 of each list is always ALSA's default PCM; card devices follow in card and device
  // order, test PCMs last.
  result.push_back({"default", output ? "Default Output" : "Default Input"});
  const snd_pcm_stream_t dir = output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  int card = -1;
  // snd_card_next starts from -1 and yields -1 after the last card; a card whose control device
  // won't open is left out.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    // When the card info can't be read, the card number serves as id and "hw:<n>" as the shown
    // name.
    std::string cardId = std::to_string(card);
    std::string cardName = hw;
    if (snd_ctl_card_info(ctl, cardInfo) == 0) {
      cardId = snd_ctl_card_info_get_id(cardInfo);
      cardName = snd_ctl_card_info_get_name(cardInfo);
    }
    int dev = -1;
    while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
      snd_pcm_info_t* info;
      snd_pcm_info_alloca(&info);
      snd_pcm_info_set_device(info, static_cast<unsigned>(dev));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, dir);
      // A device whose info can't be had for this direction is skipped.
      if (snd_ctl_pcm_info(ctl, info) < 0) continue;
      const std::string pcmName = snd_pcm_info_get_name(info);
      // plughw lets ALSA convert format, rate and channels; card id "X", device 3 gives
      // "plughw:CARD=X,DEV=3", shown as "<card name>: <pcm name>".
      result.push_back({"plughw:CARD=" + cardId + ",DEV=" + std::to_string(dev),
                        cardName + (pcmName.empty() ? "" : ": " + pcmName)});
    }
    snd_ctl_close(ctl);
  }
  std::lock_guard lk(extraMutex);
  for (const auto& pcm : extraPcms) result.push_back({pcm, "ALSA " + pcm});
  return result;
}

// Both lists are built on the first call, whichever direction it asks for, and never again
// (function statics are initialised once, thread-safely), so indexes stay fixed and devices
// plugged in later are not seen.
const std::vector<TAlsaDevice>& DeviceList(bool output) {
  static const std::vector<TAlsaDevice> outputs = Enumerate(true);
  static const std::vector<TAlsaDevice> inputs = Enumerate(false);
  return output ? outputs : inputs;
}

// ALSA returns negated errno values, so -err is the errno: -EBUSY from a device in use becomes
// MMSYSERR_ALLOCATED, and unlisted errors become MMSYSERR_NODRIVER.
MMRESULT FromAlsaError(int err) {
  switch (-err) {
    case EBUSY:
    case EAGAIN:
      return MMSYSERR_ALLOCATED;
    case EINVAL:
      return WAVERR_BADFORMAT;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    default:
      return MMSYSERR_NODRIVER;
  }
}

// Opens the PCM and sets the hardware parameters for Format; a negative ALSA error on failure.
int OpenPcm(const std::string& name, bool output, const WAVEFORMATEX& f, snd_pcm_t** pcm,
            snd_pcm_uframes_t* period) {
  // Non-blocking, so a transfer that can't proceed gets -EAGAIN and Transfer waits in slices of
  // kWaitMilliseconds, checking for an abort between them.
  int err = snd_pcm_open(pcm, name.c_str(), output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                         SND_PCM_NONBLOCK);
  if (err < 0) return err;
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = f.nSamplesPerSec;
  unsigned periodTime = kPeriodMicroseconds;
  unsigned bufferTime = kBufferMicroseconds;
  int dir = 0;
  // Any 8-bit format is taken as unsigned and any other width as signed 16-bit little-endian; the
  // rate must match exactly, while period and buffer times are rounded to what the device offers.
  if ((err = snd_pcm_hw_params_any(*pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(*pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(*pcm, hw, f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8
                                                                          : SND_PCM_FORMAT_S16_LE)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(*pcm, hw, f.nChannels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(*pcm, hw, rate, 0)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(*pcm, hw, &periodTime, &dir)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_time_near(*pcm, hw, &bufferTime, &dir)) < 0 ||
      (err = snd_pcm_hw_params(*pcm, hw)) < 0) {
    // The PCM is closed on any failed step, so the caller gets no handle to free.
    snd_pcm_close(*pcm);
    *pcm = nullptr;
    return err;
  }
  // The period in frames that the device settled on is what PeriodFrames later reports.
  snd_pcm_hw_params_get_period_size(hw, period, &dir);
  return 0;
}

class TAlsaStream : public TWaveStream {
 public:
  TAlsaStream(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t period)
      : pcm_(pcm), format_(format), period_(period) {}
  ~TAlsaStream() override { snd_pcm_close(pcm_); }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    return Transfer(const_cast<std::uint8_t*>(data), bytes, true);
  }
  bool Read(std::uint8_t* data, std::size_t bytes) override { return Transfer(data, bytes, false); }

  // Frames written but not yet played, or captured but not yet read; an error or a negative delay
  // reads as 0.
  std::int64_t PendingFrames() override {
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(pcm_, &delay) == 0 && delay > 0 ? delay : 0;
  }

  // The I/O thread drops at its next transfer: ALSA calls on one PCM are not made from two
  // threads at once.
  void Drop() override { dropRequested_ = true; }
  void Abort() override { aborted_ = true; }
  std::size_t PeriodFrames() const override { return period_; }
  std::string LastError() const override { return lastError_; }

 private:
  bool Transfer(std::uint8_t* data, std::size_t bytes, bool output) {
    // exchange clears the request as it takes it, so one Drop discards the queued frames once;
    // prepare makes the PCM ready again.
    if (dropRequested_.exchange(false)) {
      snd_pcm_drop(pcm_);
      snd_pcm_prepare(pcm_);
    }
    // A capture PCM sitting in PREPARED, whether new or just dropped, is started before reading.
    if (!output && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    // A trailing partial frame is not moved: with nBlockAlign 4 (16-bit stereo), 4410 bytes move
    // 1102 frames and the last 2 bytes are left.
    snd_pcm_uframes_t frames = bytes / format_.nBlockAlign;
    while (frames > 0) {
      // Checked on every pass, so an Abort from another thread ends the transfer with false,
      // possibly after part of the data moved.
      if (aborted_) return false;
      const snd_pcm_sframes_t n = output ? snd_pcm_writei(pcm_, data, frames) : snd_pcm_readi(pcm_, data, frames);
      // A short transfer advances the pointer by whole frames and loops for the rest.
      if (n >= 0) {
        frames -= static_cast<snd_pcm_uframes_t>(n);
        data += static_cast<std::size_t>(n) * format_.nBlockAlign;
        continue;
      }
      const int err = static_cast<int>(n);
      if (err == -EAGAIN) {
        // Playback buffer full or capture buffer empty: wait up to 50 ms for room or data, then
        // retry.
        snd_pcm_wait(pcm_, kWaitMilliseconds);
      } else if (err == -EPIPE) {
        // An underrun or overrun: recover and carry on with the stream.
        snd_pcm_prepare(pcm_);
        // After prepare a capture PCM stands in PREPARED again, so it is restarted as on entry.
        if (!output) snd_pcm_start(pcm_);
      } else if (err == -ESTRPIPE) {
        while (snd_pcm_resume(pcm_) == -EAGAIN && !aborted_) snd_pcm_wait(pcm_, kWaitMilliseconds);
        // After a suspend the PCM is resumed (retried while the driver answers -EAGAIN, unless
        // aborted) and then prepared.
        snd_pcm_prepare(pcm_);
      } else {
        // Any other error ends the transfer; its text is kept for LastError.
        lastError_ = snd_strerror(err);
        return false;
      }
    }
    return true;
  }

  snd_pcm_t* const pcm_;
  const WAVEFORMATEX format_;
  const snd_pcm_uframes_t period_;
  // Set by Abort from another thread and read by the I/O thread, hence atomic; it is never
  // cleared, so every later transfer with data returns false.
  std::atomic<bool> aborted_{false};
  std::atomic<bool> dropRequested_{false};
  std::string lastError_;
};

class TAlsaBackend : public TWaveBackend {
 public:
  std::vector<TWaveDeviceDesc> Devices(bool output) override {
    std::vector<TWaveDeviceDesc> result;
    // Names are cut to MAXPNAMELEN - 1 bytes so they fit the Windows fixed name field with its
    // terminator.
    for (const auto& d : DeviceList(output)) result.push_back({d.Name.substr(0, MAXPNAMELEN - 1), kAllFormats, 2});
    return result;
  }

  // Opens the device and closes it at once (the discarded stream's destructor closes the PCM), so
  // a format counts as supported only when the device accepts it and is free right now.
  MMRESULT Query(bool output, int index, const WAVEFORMATEX& format) override {
    std::unique_ptr<TWaveStream> stream;
    return Open(output, index, format, stream);
  }

  MMRESULT Open(bool output, int index, const WAVEFORMATEX& format, std::unique_ptr<TWaveStream>& stream) override {
    const auto& list = DeviceList(output);
    // Indexes count in the list DeviceList built, where 0 is the default PCM.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return MMSYSERR_BADDEVICEID;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    const int err = OpenPcm(list[static_cast<std::size_t>(index)].Pcm, output, format, &pcm, &period);
    if (err < 0) return FromAlsaError(err);
    stream = std::make_unique<TAlsaStream>(pcm, format, period);
    return MMSYSERR_NOERROR;
  }
};

}  // namespace

// Only an enumeration that runs after this call sees the name, because DeviceList builds its lists
// once.
void AlsaWaveAddPcmForTest(const std::string& PcmName) {
  std::lock_guard lk(extraMutex);
  extraPcms.push_back(PcmName);
}

// One backend for the whole program, created on first use.
TWaveBackend& AlsaWaveBackend() {
  static TAlsaBackend backend;
  return backend;
}
