/*
 * Checks the text form of device ids. -1 and -2 are written as MapperId and InvalidId and read
 * back in any letter case, and other numbers round-trip as plain integers. Any other text raises
 * an EConvertError with a fixed message.
 */
#include "engine/device_id.h"

#include <gtest/gtest.h>

#include "platform/vcl/exceptions.h"

namespace {

TEST(DeviceId, SpecialNumbersHaveNamesReadBackInAnyCase) {
  const std::pair<const char*, TMMDeviceId> Cases[] = {
      {"MapperId", -1}, {"mApPeRiD", -1}, {"MAPPERID", -1}, {"InvalidId", -2}, {"invalidid", -2},
      {"0", 0},         {"7", 7},         {"-3", -3},
  };
  for (const auto& [Text, Id] : Cases) EXPECT_EQ(TextToDeviceId(Text), Id) << Text;
}

TEST(DeviceId, StoredFormRoundTrips) {
  EXPECT_EQ(DeviceIdToText(-1), "MapperId");
  EXPECT_EQ(DeviceIdToText(-2), "InvalidId");
  for (TMMDeviceId Id : {-3, 0, 1, 31}) EXPECT_EQ(TextToDeviceId(DeviceIdToText(Id)), Id);
}

TEST(DeviceId, OtherTextIsAConvertError) {
  // The empty string, a partial name, trailing junk, a trailing space and a number too large are
  // all rejected with the same message.
  for (const char* Text : {"", "Mapper", "12x", "MapperId ", "99999999999"}) {
    try {
      TextToDeviceId(Text);
      ADD_FAILURE() << "accepted '" << Text << "'";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), std::string("'") + Text + "' is not a valid integer value");
    }
  }
}

}  // namespace
