/*
 * Checks LoadPackString, which maps a numeric id to a stored message text. It covers known ids,
 * ids with no text (these give an empty string) and an id above 65535, which is reduced to its low
 * 16 bits. It then checks that FailedCallText joins a call name and a reason with a colon, a line
 * feed and a carriage return.
 */
#include "engine/pack_strings.h"

#include <gtest/gtest.h>

#include "engine/mm_errors.h"

namespace {

TEST(LoadPackString, TextsAsStored) {
  const std::pair<int, const char*> Cases[] = {
      {4, "Wave Files(*.wav)|*.wav"},
      {60, "Change to property while device was open"},
      {62, "Invalid WaveFormat"},
      {70, "The actual device can't play this format"},
      {87, "The actual device can't record this format"},
      {88, "Could not create thread"},
      {89, "Invalid wave format"},
      {131, "Can't write to MemoryWave"},
      {163, "Unable to close device"},
      {65536 + 6, "Unknown"},  // the number is taken as 16 bits
  };
  for (const auto& [Id, Text] : Cases) EXPECT_EQ(LoadPackString(Id), Text) << Id;
}

TEST(LoadPackString, NumbersWithoutATextGiveNothing) {
  for (int Id : {0, 5, 63, 164, 28000, -1}) EXPECT_EQ(LoadPackString(Id), "") << Id;
}

TEST(FailedCallText, NameColonLineFeedCarriageReturnReason) {
  EXPECT_EQ(FailedCallText("HiTimer", LoadPackString(88)), "HiTimer:\n\rCould not create thread");
}

}  // namespace
