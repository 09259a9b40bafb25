/*
 * Stores and restores an envelope point's three values as a fixed 9-byte record, and registers the
 * class so that the object-list streaming can create points and call these two methods.
 */
#include "media/envelope.h"

#include "engine/object_list.h"

void TMMEnvelopePoint::SetValues(std::int32_t Position, std::int32_t Value, std::uint8_t Flag) {
  position_ = Position;
  value_ = Value;
  flag_ = Flag;
}

void TMMEnvelopePoint::Assign(const TPersistent* Source) {
  if (const auto* other = dynamic_cast<const TMMEnvelopePoint*>(Source)) {
    SetValues(other->position_, other->value_, other->flag_);
  }
}

void TMMEnvelopePoint::StoreToStream(TStream* Stream) const {
  std::uint8_t b[9];
  // Through the unsigned casts the bytes come out low first for negative values too: -1 is written
  // as four 0xFF bytes, and the cast back in LoadFromStream gives -1 again.
  const auto p = static_cast<std::uint32_t>(position_);
  const auto v = static_cast<std::uint32_t>(value_);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(p >> (8 * i));
    b[4 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  b[8] = flag_;
  Stream->WriteBuffer(b, 9);
}

void TMMEnvelopePoint::LoadFromStream(TStream* Stream) {
  std::uint8_t b[9];
  Stream->ReadBuffer(b, 9);
  std::uint32_t p = 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    p |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    v |= static_cast<std::uint32_t>(b[4 + i]) << (8 * i);
  }
  SetValues(static_cast<std::int32_t>(p), static_cast<std::int32_t>(v), b[8]);
}

void RegisterEnvelopePointClass() {
  // Both callbacks cast the list's item back to a point, so only items of this class may reach
  // them.
  RegisterObjectClass<TMMEnvelopePoint>(
      [](TObject* Item, TStream* Stream) { static_cast<TMMEnvelopePoint*>(Item)->LoadFromStream(Stream); },
      [](TObject* Item, TStream* Stream) { static_cast<const TMMEnvelopePoint*>(Item)->StoreToStream(Stream); });
}
