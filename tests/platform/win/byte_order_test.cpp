#include "platform/win/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// The lowest byte comes first, also where the top bits are set.
TEST(ByteOrder, LittleEndianBothWays) {
  const std::array<std::uint8_t, 4> Bytes{0x78, 0x56, 0xF4, 0x92};
  EXPECT_EQ(0x5678u, GetLE16(Bytes.data()));
  EXPECT_EQ(0x92F4u, GetLE16(Bytes.data() + 2));
  EXPECT_EQ(0x92F45678u, GetLE32(Bytes.data()));

  std::array<std::uint8_t, 4> Written{};
  PutLE32(Written.data(), 0x92F45678u);
  EXPECT_EQ(Bytes, Written);
  PutLE16(Written.data() + 1, 0xFFFE);
  EXPECT_EQ((std::array<std::uint8_t, 4>{0x78, 0xFE, 0xFF, 0x92}), Written);
}

}  // namespace
