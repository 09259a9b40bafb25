#pragma once
// What the connector needs of an analysis display: the display classes implement this,
// so that the engine does not depend on them.
//
// Threads: the connector calls these on the thread of its feeding pass (the main thread,
// or the streaming thread of a connector whose RealTime is false), and AssignWaveFormat
// and ResetData also from the main thread when the chain starts and stops.

#include <cstdint>

#include "platform/win/types.h"

class TComponent;

class IConnectorDisplay {
 public:
  // The component to watch for removal: the connector clears its slot when it is freed.
  virtual TComponent* ConnectorComponent() = 0;
  // The PCM format the following blocks have.
  virtual void AssignWaveFormat(const WAVEFORMATEX* Format) = 0;
  // Bytes one refresh consumes: the size of the block RefreshPcmData receives.
  virtual std::int32_t ConnectorBlockSize() const = 0;
  // How far the feed moves on after each block of this display; a display that shows
  // overlapping blocks returns less than its block size. 0 means the block size.
  virtual std::int32_t ConnectorStep() const { return 0; }
  // One block of ConnectorBlockSize() bytes; valid during the call only.
  virtual void RefreshPcmData(const void* Data) = 0;
  // A block of ConnectorBlockSize() bytes that the paced feed passes over (only the level
  // slots get these): a display whose reading must see every block's peak takes it in here
  // without painting, and shows it with its next RefreshPcmData. Valid during the call only;
  // the same block may come again, and a block passed over may also be the one shown.
  virtual void PassedOverPcmData(const void* /*Data*/) {}
  // The audio stopped: show the idle state.
  virtual void ResetData() = 0;

 protected:
  ~IConnectorDisplay() = default;
};
