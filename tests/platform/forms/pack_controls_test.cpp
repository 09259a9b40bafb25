// The component pack's controls: their event rules and the drag of the track slider.
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/driver/form_test.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/wheel_switch.h"
#include "support/test_names.h"

namespace {

using formstest::FormDriver;
using formstest::FormsTestEnvironment;
using formstest::Place;
using PackControls = formstest::FormTest;

// Each kind: set a new value in code, then the same one again, then one outside the range
// that the control clamps to the value it has.
struct RangeCase {
  // Names the case. Through TestNameOf it also names the test instance.
  const char* kind;
  // Fired is the test's own counter, taken by reference. The OnChange handler wired up in make
  // increments it.
  std::function<TControl*(TForm*, int& Fired)> make;  // range 0 .. 10, value 0
  // set and get take the TControl* that make returned and cast it back to the kind make built.
  std::function<void(TControl*, int)> set;
  std::function<int(TControl*)> get;
};

// Builds a RangeCase from member-function pointers, for kinds whose range comes from a min setter
// and a max setter. The pointers are captured by value in each lambda.
template <class T>
RangeCase MinMaxCase(const char* Kind, void (T::*SetMin)(int), void (T::*SetMax)(int), void (T::*Set)(int),
                     int (T::*Get)() const) {
  return RangeCase{Kind,
                   [=](TForm* f, int& n) {
                     auto* c = Place<T>(f, "c");
                     (c->*SetMin)(0);
                     (c->*SetMax)(10);
                     (c->*Set)(0);
                     // The handler is attached only after SetMin, SetMax and Set(0), so the set-up
                     // changes are not counted.
                     c->OnChange = [&n](TObject*) { ++n; };
                     return c;
                   },
                   [=](TControl* c, int v) { (static_cast<T*>(c)->*Set)(v); },
                   [=](TControl* c) { return (static_cast<T*>(c)->*Get)(); }};
}

// There are eight kinds. Seven go through MinMaxCase, and the switch is written out because its
// range is a count of positions.
const RangeCase kRangeCases[] = {
    MinMaxCase<TMMBitmapSlider>("bitmap slider Position", &TMMBitmapSlider::SetMinValue, &TMMBitmapSlider::SetMaxValue,
                                &TMMBitmapSlider::SetPosition, &TMMBitmapSlider::GetPosition),
    MinMaxCase<TMMSlider>("track slider Position", &TMMSlider::SetMinValue, &TMMSlider::SetMaxValue,
                          &TMMSlider::SetPosition, &TMMSlider::GetPosition),
    MinMaxCase<TMMLEDSpin>("LED spin Value", &TMMLEDSpin::SetMinValue, &TMMLEDSpin::SetMaxValue, &TMMLEDSpin::SetValue,
                           &TMMLEDSpin::GetValue),
    MinMaxCase<TMMWheel>("wheel Value", &TMMWheel::SetMinValue, &TMMWheel::SetMaxValue, &TMMWheel::SetValue,
                         &TMMWheel::GetValue),
    MinMaxCase<TSpinEdit>("spin edit Value", &TSpinEdit::SetMinValue, &TSpinEdit::SetMaxValue, &TSpinEdit::SetValue,
                          &TSpinEdit::GetValue),
    MinMaxCase<TUpDown>("up down Position", &TUpDown::SetMin, &TUpDown::SetMax, &TUpDown::SetPosition,
                        &TUpDown::GetPosition),
    MinMaxCase<TMMNumberEdit>("number edit Value", &TMMNumberEdit::SetMinValue, &TMMNumberEdit::SetMaxValue,
                              &TMMNumberEdit::SetValue, &TMMNumberEdit::GetValue),
    RangeCase{"switch Position",
              [](TForm* f, int& n) {
                auto* c = Place<TMMSwitch>(f, "c");
                // Eleven positions give 0 to 10, the same range the MinMaxCase kinds get; the
                // test's clamp to 10 relies on this.
                c->SetNumPositions(11);
                c->OnChange = [&n](TObject*) { ++n; };
                return c;
              },
              [](TControl* c, int v) { static_cast<TMMSwitch*>(c)->SetPosition(v); },
              [](TControl* c) { return static_cast<TMMSwitch*>(c)->GetPosition(); }},
};

// gtest finds this PrintTo by argument-dependent lookup and prints a failing case as its kind.
void PrintTo(const RangeCase& Case, std::ostream* Out) { *Out << Case.kind; }

class PackRangeRules : public ::testing::TestWithParam<RangeCase> {};

// Trace: set 0, the value it has, so fired stays 0. Set 7 gives fired 1. Set 10 gives fired 2. Set
// 25 clamps to 10, which it already holds, so fired stays 2.
TEST_P(PackRangeRules, CodeFiresOnChangeOnlyForANewValueWithinTheRange) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  int fired = 0;
  TControl* c = GetParam().make(form, fired);
  GetParam().set(c, 0);
  EXPECT_EQ(0, fired);
  GetParam().set(c, 7);
  EXPECT_EQ(1, fired);
  EXPECT_EQ(7, GetParam().get(c));
  GetParam().set(c, 10);
  GetParam().set(c, 25);
  EXPECT_EQ(10, GetParam().get(c)) << "kept within the range";
  EXPECT_EQ(2, fired) << "a value clamped to the one it has is no change";
}

// The kinds contain spaces, which gtest test names cannot hold, so each one goes through
// testsupport::TestNameOf.
INSTANTIATE_TEST_SUITE_P(Kinds, PackRangeRules, ::testing::ValuesIn(kRangeCases),
                         [](const auto& Info) { return testsupport::TestNameOf(Info.param.kind); });

TEST_F(PackControls, DraggingTheTrackSliderReportsTrackChangeAndTrackEnd) {
  // The driver is given "trackbar" while the control is named "TrackBar". The test expects the
  // driver to find this slider anyway.
  auto* bar = Place<TMMSlider>(form, "TrackBar");
  bar->SetMaxValue(240000);
  std::string log;
  bar->OnChange = [&](TObject*) { log += "change:" + std::to_string(bar->GetPosition()) + " "; };
  bar->OnTrack = [&](TObject*) { log += "track "; };
  bar->OnTrackEnd = [&](TObject*) { log += "end "; };
  FormDriver(form).Drag("trackbar", 60000);
  // Expected order: one OnChange already carrying the new position, then OnTrack, then OnTrackEnd,
  // each exactly once.
  EXPECT_EQ("change:60000 track end ", log);
}

// A vertical slider maps the top of its travel to MaxValue and the bottom to MinValue, and a
// release ends the track once.
TEST_F(PackControls, AMouseDragAlongAVerticalSliderPutsMaxValueAtTheTop) {
  auto* s = Place<TMMBitmapSlider>(form, "c");
  s->SetOrientation(TMMOrientation::orVertical);
  s->SetMinValue(-12);
  s->SetMaxValue(12);
  s->SetBounds(0, 0, 20, 131);  // 120 pixels of travel
  int ends = 0;
  s->OnTrackEnd = [&](TObject*) { ++ends; };
  s->UserMouseDown(TMouseButton::mbLeft, ssLeft, 10, 5);
  EXPECT_EQ(12, s->GetPosition());
  // The range -12 to 12 spans 24 steps over 120 pixels, which is 5 pixels a step. y = 5 reads 12,
  // so y = 65, 60 pixels lower, is 12 steps down: 0. y = 500 lies past the end and clamps to -12.
  s->UserMouseMove(ssLeft, 10, 65);
  EXPECT_EQ(0, s->GetPosition());
  s->UserMouseMove(ssLeft, 10, 500);
  EXPECT_EQ(-12, s->GetPosition()) << "a drag past the end stops there";
  s->UserMouseUp(TMouseButton::mbLeft, 0, 10, 500);
  EXPECT_EQ(1, ends);
}

TEST_F(PackControls, TheColourButtonTakesTheColourChosenInItsDialog) {
  auto* b = Place<TMMColorButton>(form, "cb_low");
  b->SetColor(clRed);
  int changes = 0;
  b->OnChange = [&](TObject*) { ++changes; };
  // The colour dialog is scripted twice, in order. The first picks clMoneyGreen and the second is
  // cancelled.
  env.Dialogs.ExpectColor(clMoneyGreen).ExpectColor(std::nullopt);
  FormDriver(form).Click("cb_low");
  EXPECT_EQ(clMoneyGreen, b->GetButtonColor());
  FormDriver(form).Click("cb_low");
  EXPECT_EQ(clMoneyGreen, b->GetButtonColor()) << "cancel keeps the colour";
  // Only the first click changed the colour. The cancelled one fires no OnChange.
  EXPECT_EQ(1, changes);
}

// Each Type call replaces the text, as the results show. "1x2" drops the letter and gives "12".
// "99999" is cut to four characters. The value read back is clamped to 50, and empty text reads as
// MinValue, 1.
TEST_F(PackControls, ANumberEditTakesDigitsOnlyFromTheUser) {
  auto* e = Place<TMMNumberEdit>(form, "edBlockCount");
  e->SetMinValue(1);
  e->SetMaxValue(50);
  e->SetMaxLength(4);
  FormDriver(form).Type("edBlockCount", "1x2");
  EXPECT_EQ("12", e->GetText());
  FormDriver(form).Type("edBlockCount", "99999");
  EXPECT_EQ("9999", e->GetText()) << "at most MaxLength characters";
  EXPECT_EQ(50, e->GetValue()) << "read within the range";
  FormDriver(form).Type("edBlockCount", "");
  EXPECT_EQ(1, e->GetValue());
}

// These are releases without a press. Only the release point decides: (3, 3) lies inside the label
// and (500, 3) outside.
TEST_F(PackControls, AnLedLabelClicksWhenReleasedOverIt) {
  auto* label = Place<TMMLEDLabel>(form, "LEDLAB");
  int clicks = 0;
  label->OnClick = [&](TObject*) { ++clicks; };
  label->UserMouseUp(TMouseButton::mbLeft, 0, 3, 3);
  EXPECT_EQ(1, clicks) << "an LED label is clickable";
  label->UserMouseUp(TMouseButton::mbLeft, 0, 500, 3);
  EXPECT_EQ(1, clicks) << "released outside it is no click";
}

}  // namespace
