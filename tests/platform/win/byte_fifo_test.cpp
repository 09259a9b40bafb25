/*
 * Drives TByteFifo and a std::deque side by side through repeated push, pop and drop steps. After
 * each step it compares every popped byte, the size and emptiness, and at the end it checks Clear.
 */
#include "platform/win/virtual/byte_fifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// Runs of pushes, pops and drops of uneven sizes, so the ring wraps, grows while wrapped
// and empties; every byte must come out in order, as from a deque.
TEST(ByteFifo, BytesComeOutInOrderAcrossWrapsAndGrowth) {
  TByteFifo fifo;
  std::deque<std::uint8_t> model;
  std::uint8_t next = 0;
  struct TStep {
    std::size_t Push, Pop, Drop;
  };
  const TStep steps[] = {{5, 3, 0},  {7, 6, 1},    {1, 0, 0},   {40, 30, 2}, {100, 0, 50},
                         {3, 64, 0}, {200, 150, 0}, {0, 500, 0}, {9, 4, 4},   {1000, 999, 1}};
  for (int round = 0; round < 3; ++round) {
    for (const TStep& s : steps) {
      std::vector<std::uint8_t> in(s.Push);
      // next wraps at 256, so byte values repeat; order is still checked against the model.
      for (auto& b : in) b = next++;
      fifo.Push(in.data(), in.size());
      model.insert(model.end(), in.begin(), in.end());

      std::vector<std::uint8_t> out(s.Pop, 0xEE);
      // In round one the {0, 500, 0} step finds 50 bytes held, so Pop returns 50 and the other 450
      // bytes must stay 0xEE.
      const std::size_t got = fifo.Pop(out.data(), out.size());
      ASSERT_EQ(got, std::min(s.Pop, model.size()));
      for (std::size_t i = 0; i < got; ++i) {
        ASSERT_EQ(out[i], model.front()) << "byte " << i << " of a pop in round " << round;
        model.pop_front();
      }
      for (std::size_t i = got; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "a pop wrote past what it had";

      fifo.Drop(s.Drop);
      // The model is never asked to drop more than it holds.
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(s.Drop, model.size())));
      ASSERT_EQ(fifo.Size(), model.size());
      ASSERT_EQ(fifo.Empty(), model.empty());
    }
  }
  fifo.Clear();
  EXPECT_TRUE(fifo.Empty());
  std::uint8_t byte = 0;
  // Popping from a cleared fifo yields nothing.
  EXPECT_EQ(fifo.Pop(&byte, 1), 0u);
}

}  // namespace
