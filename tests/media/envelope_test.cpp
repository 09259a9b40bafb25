/*
 * Tests an envelope point's nine-byte stream form, read back exactly and refused when short, and
 * its round trip through the object registry by class name. It also tests Assign, which copies
 * from another point and leaves the values as they were for any other class.
 */
#include "media/envelope.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/object_list.h"
#include "platform/vcl/exceptions.h"

namespace {

TEST(EnvelopePoint, StoresNineLittleEndianBytesAndReadsThemBack) {
  TMMEnvelopePoint point;
  point.SetValues(-2, 0x01020304, 0xAB);
  TMemoryStream stream;
  point.StoreToStream(&stream);
  // Position -2 is four two's-complement bytes, low byte first; the value follows low byte first,
  // then the flag byte.
  EXPECT_EQ(stream.Bytes(), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0xAB}));
  stream.SetPosition(0);
  TMMEnvelopePoint back;
  back.LoadFromStream(&stream);
  EXPECT_EQ(back.GetPosition(), -2);
  EXPECT_EQ(back.GetValue(), 0x01020304);
  EXPECT_EQ(back.GetFlag(), 0xAB);
  TMemoryStream shortStream;
  shortStream.Write("abc", 3);
  shortStream.SetPosition(0);
  // Three bytes are fewer than the nine a point needs, so the load throws EReadError.
  EXPECT_THROW(back.LoadFromStream(&shortStream), EReadError);
}

TEST(EnvelopePoint, TravelsThroughTheObjectRegistryUnderItsName) {
  // ReadObject can build a point from its stored name only after the class is registered.
  RegisterEnvelopePointClass();
  TMMEnvelopePoint point;
  point.SetValues(1000, -5, 1);
  TMemoryStream stream;
  WriteObject(&point, &stream);
  EXPECT_EQ(stream.GetSize(), 1 + 16 + 9) << "class name as a short string, then 9 bytes";
  stream.SetPosition(0);
  std::unique_ptr<TObject> item(ReadObject(&stream));
  auto* back = dynamic_cast<TMMEnvelopePoint*>(item.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPosition(), 1000);
  EXPECT_EQ(back->GetValue(), -5);

  TMMEnvelopePoint copy;
  copy.Assign(back);
  EXPECT_EQ(copy.GetPosition(), 1000);
  TPersistent other;
  copy.Assign(&other);
  // Unlike the lists, which throw EConvertError for a foreign class, a point silently ignores it.
  EXPECT_EQ(copy.GetValue(), -5) << "other classes are ignored";
}

}  // namespace
