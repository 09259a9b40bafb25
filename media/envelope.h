#pragma once
// A point of an envelope (position, value, flag) that the object-list streaming stores and
// loads under the class name "TMMEnvelopePoint".

#include <cstdint>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/streams.h"

class TMMEnvelopePoint : public TPersistent {
 public:
  std::string ClassName() const override { return "TMMEnvelopePoint"; }

  void SetValues(std::int32_t Position, std::int32_t Value, std::uint8_t Flag);
  // Copies the three values of another point; other classes are ignored.
  void Assign(const TPersistent* Source) override;

  // 9 bytes, little-endian: position, value, flag. Loading raises the stream's read error
  // when the data ends early.
  void StoreToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  std::int32_t GetPosition() const { return position_; }
  std::int32_t GetValue() const { return value_; }
  std::uint8_t GetFlag() const { return flag_; }

 private:
  std::int32_t position_ = 0;
  std::int32_t value_ = 0;
  std::uint8_t flag_ = 0;
};

// Enters the point class in the object-list class registry. Each program calls it once at
// start-up, on the main thread.
void RegisterEnvelopePointClass();
