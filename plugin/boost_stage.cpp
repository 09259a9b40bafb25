/*
 * Builds the Boosted stage's odd-symmetric lookup table and its shelf constants, and reads the
 * table with the index held to its range.
 */
#include "plugin/boost_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vivifier {

void BoostStage::BuildBoostTable(double Db) {
  const double db = std::clamp(Db, 1.0, 10.0);
  const double g = std::pow(10.0, db / 20.0);
  const double p = 32750.0 * g;
  const double a = std::asin(20000.0 / 32750.0);
  const double wd = 5000.0 * std::numbers::pi / p + std::numbers::pi / 2.0 - a;
  for (int n = 0; n <= kTableLimit; ++n) {
    const double z = n * g;
    // At z = 20000 the sine's phase is a, whose sine is 20000/32750, so the arc joins the linear
    // part without a step.
    const double f = z <= 20000.0 ? z : 32750.0 * std::sin((z - 20000.0) * wd / (p - 20000.0) + a);
    const std::int16_t v = SaturateToInt16(f);
    table_[kTableLimit + n] = v;
    table_[kTableLimit - n] = static_cast<std::int16_t>(-v);
  }
}

void BoostStage::Design(double Rate) {
  b_ = 1.0 / (1.0 + 500.0 * std::numbers::pi / Rate);
  c_ = 0.34 * (1.0 - b_) / b_;
}

std::int16_t BoostStage::Table(std::int32_t Index) const {
  return table_[kTableLimit + std::clamp(Index, -kTableLimit, kTableLimit)];
}

}  // namespace vivifier
