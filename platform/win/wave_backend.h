#pragma once
// What the wave layer asks of a sound backend (ALSA cards, the virtual devices): a list of
// devices per direction and, per open device, a stream that plays or captures bytes paced
// by the device's own clock. Queues, headers, positions and notices are the layer's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

struct TWaveDeviceDesc {
  std::string Name;
  DWORD Formats = 0;  // WAVE_FORMAT_1M08 ... WAVE_FORMAT_4S16
  WORD Channels = 2;
};

// One open device. Write and Read run on the handle's I/O thread only; Abort and Drop may
// come from any thread while a Write or Read blocks.
class TWaveStream {
 public:
  virtual ~TWaveStream() = default;
  // Plays Bytes (whole frames), blocking as long as the device's clock demands.
  // False when the device failed; LastError then says why.
  virtual bool Write(const std::uint8_t* Data, std::size_t Bytes) = 0;
  // Captures exactly Bytes (whole frames), blocking likewise.
  virtual bool Read(std::uint8_t* Data, std::size_t Bytes) = 0;
  // Frames handed to Write that the listener has not heard yet.
  virtual std::int64_t PendingFrames() { return 0; }
  // Forgets what is buffered but not yet heard (reset).
  virtual void Drop() {}
  // Makes a blocked Write/Read return false soon; the stream is about to be closed.
  virtual void Abort() = 0;
  // The amount the layer hands over per Write/Read.
  virtual std::size_t PeriodFrames() const = 0;
  virtual std::string LastError() const { return {}; }
};

class TWaveBackend {
 public:
  virtual ~TWaveBackend() = default;
  // The devices of one direction, in the backend's fixed order (read once per process).
  virtual std::vector<TWaveDeviceDesc> Devices(bool Output) = 0;
  // MMSYSERR_NOERROR when the format can be opened, else WAVERR_BADFORMAT, MMSYSERR_ALLOCATED, ...
  virtual MMRESULT Query(bool Output, int Index, const WAVEFORMATEX& Format) = 0;
  virtual MMRESULT Open(bool Output, int Index, const WAVEFORMATEX& Format,
                        std::unique_ptr<TWaveStream>& Stream) = 0;
};

// The two backends (each a process-wide object).
TWaveBackend& AlsaWaveBackend();
TWaveBackend& VirtualWaveBackend();
