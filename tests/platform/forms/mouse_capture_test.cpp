// A press the mouse never finishes: a message box, a modal window or another window takes the
// mouse between press and release. The pressed control gets a release at its last position
// that clicks nothing, so a drag or a read-out ends instead of waiting for ever.
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/forms/bitmap_slider.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/driver/form_test.h"
#include "platform/forms/form.h"
#include "platform/forms/pack_buttons.h"

namespace {

using formstest::FormsTestEnvironment;
using MouseCaptureIdle = formstest::FormTest;

// Shows a read-out from press to release, the way the analysis displays do.
class TReadOutControl : public TControl {
 public:
  // The control gets its own widget and a 100 by 50 box, so the test's press at (30, 20) lies
  // inside it.
  explicit TReadOutControl(TComponent* Owner) : TControl(Owner) {
    SetWidget(new QWidget());
    SetBounds(0, 0, 100, 50);
  }
  // Only the left button turns the read-out on. The base call still runs, so the base class sees
  // the press as well.
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    if (Button == TMouseButton::mbLeft) ShowingReadOut = true;
    TControl::UserMouseDown(Button, Shift, X, Y);
  }
  // Any left release clears the flag, including the one the interruption hands over. The test
  // reads the flag to tell whether that release arrived.
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    if (Button == TMouseButton::mbLeft) ShowingReadOut = false;
    TControl::UserMouseUp(Button, Shift, X, Y);
  }
  // True from a left press until a left release. The test reads it directly instead of through an
  // event.
  bool ShowingReadOut = false;
};

// Records what the slider's OnMouseUp handler was given, so the test can check where the
// interruption's release landed and which shift state it carried.
struct TRelease {
  TShiftState Shift;
  int X, Y;
};

// Name becomes the test-name suffix through the lambda in INSTANTIATE_TEST_SUITE_P. Interrupt
// takes the mouse away from the form while a press is held.
struct TInterruption {
  const char* Name;
  std::function<void(FormsTestEnvironment& Env, TForm* Form)> Interrupt;
};

// Each entry runs once through each of the two MouseCapture tests below. The five entries are: a
// box, a window-system question, a modal form, a file dialog and a plain deactivation.
const TInterruption kInterruptions[] = {
    {"message_box",
     [](FormsTestEnvironment& Env, TForm*) {
       // The box is scripted before ShowMessage opens it; every interruption below scripts its
       // window first in the same way.
       Env.MessageBoxes.Expect("Disc changed");
       ShowMessage("Disc changed");
     }},
    {"window_system_question",
     [](FormsTestEnvironment& Env, TForm*) {
       // Answered with mrNo. MB_DEFBUTTON2 makes the second button, No, the default, as the
       // default-flag test in services_test checks.
       Env.MessageBoxes.Expect("Stop the copy?", mrNo);
       MessageBox(nullptr, "Stop the copy?", "Copy", MB_YESNO | MB_DEFBUTTON2);
     }},
    {"modal_window",
     [](FormsTestEnvironment& Env, TForm*) {
       // The static counter gives every run a new form name: Progress1, Progress2 and so on.
       // EndsAReadOutAndClicksNothing runs this lambda twice, and each call needs its own script
       // keyed by that name.
       static int shown = 0;
       const std::string name = "Progress" + std::to_string(++shown);
       auto* dialog = Env.App()->CreateForm<TForm>();
       dialog->SetName(name);
       // The script sets mrOk, which is what lets the ShowModal call on the next line return.
       Env.Modal.Script(name, [](TForm& F) { F.SetModalResult(mrOk); });
       dialog->ShowModal();
     }},
    {"file_dialog",
     [](FormsTestEnvironment& Env, TForm* Form) {
       // std::nullopt scripts the file dialog as cancelled, so Execute comes back without a name.
       Env.Dialogs.ExpectFile(std::nullopt);
       auto* open = new TOpenDialog(Form);
       open->Execute();
     }},
    {"window_deactivated",
     [](FormsTestEnvironment&, TForm* Form) {
       // No window opens here. Only a WindowDeactivate event is sent, synchronously, to the form's
       // widget, as when another window takes the focus.
       QEvent deactivate(QEvent::WindowDeactivate);
       QCoreApplication::sendEvent(Form->Widget(), &deactivate);
     }},
};

class MouseCapture : public ::testing::TestWithParam<TInterruption> {};

// Press with Shift at (10, 10), then drag to (150, 12). The interruption must end the track once
// and hand over exactly one release at the last move point. That release must drop ssLeft and
// leave the position where the drag put it.
TEST_P(MouseCapture, EndsASliderDragAtTheLastPosition) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  auto* slider = new TMMSlider(form);
  slider->SetParent(form);
  slider->SetBounds(0, 0, 210, 20);
  slider->SetMinValue(0);
  slider->SetMaxValue(100);
  int trackEnds = 0;
  std::vector<TRelease> releases;
  slider->OnTrackEnd = [&](TObject*) { ++trackEnds; };
  slider->OnMouseUp = [&](TObject*, TMouseButton, TShiftState Shift, int X, int Y) {
    releases.push_back({Shift, X, Y});
  };
  slider->UserMouseDown(TMouseButton::mbLeft, ssLeft | ssShift, 10, 10);
  slider->UserMouseMove(ssLeft | ssShift, 150, 12);
  const int dragged = slider->GetPosition();
  // On a 0 to 100 slider 210 pixels wide, x = 150 lies well past the middle. The check confirms
  // the move took effect before the interruption.
  EXPECT_GT(dragged, 50);

  GetParam().Interrupt(env, form);
  EXPECT_EQ(1, trackEnds);
  ASSERT_EQ(1u, releases.size());
  EXPECT_EQ(150, releases[0].X);
  EXPECT_EQ(12, releases[0].Y);
  // ssLeft | ssShift with ssLeft removed leaves ssShift.
  EXPECT_EQ(ssShift, releases[0].Shift) << "the button is up";
  EXPECT_EQ(dragged, slider->GetPosition());

  // Moves without the button and a late release change nothing more.
  slider->UserMouseMove(0, 40, 12);
  // The real release arriving after the synthetic one must not fire OnTrackEnd a second time or
  // move the slider.
  slider->UserMouseUp(TMouseButton::mbLeft, 0, 40, 12);
  EXPECT_EQ(dragged, slider->GetPosition());
  EXPECT_EQ(1, trackEnds);
}

// After a cut-short press, a complete press and release still clicks exactly once. This shows the
// interruption left nothing behind that blocks the next click.
TEST_P(MouseCapture, EndsAReadOutAndClicksNothing) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  auto* display = new TReadOutControl(form);
  display->SetParent(form);
  auto* bitmapButton = new TMMBitmapButton(form);
  bitmapButton->SetParent(form);
  TControl* button = bitmapButton;  // user input goes in through the control
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };

  display->UserMouseDown(TMouseButton::mbLeft, ssLeft, 30, 20);
  ASSERT_TRUE(display->ShowingReadOut);
  GetParam().Interrupt(env, form);
  EXPECT_FALSE(display->ShowingReadOut);

  button->UserMouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
  // The same interruption runs a second time within one test, which is why modal_window numbers
  // its dialog names.
  GetParam().Interrupt(env, form);
  EXPECT_EQ(0, clicks) << "a press cut short is no click";
  button->UserMouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
  button->UserMouseUp(TMouseButton::mbLeft, 0, 5, 5);
  EXPECT_EQ(1, clicks);
}

// Names come out as, for example,
// Interruptions/MouseCapture.EndsAReadOutAndClicksNothing/modal_window.
INSTANTIATE_TEST_SUITE_P(Interruptions, MouseCapture, ::testing::ValuesIn(kInterruptions),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Nothing is pressed: the boxes open as always and no control hears of them.
TEST_F(MouseCaptureIdle, ABoxWithoutAPressReleasesNothing) {
  // The press is completed before the box opens. The release count must stay at that one real
  // release, so no synthetic release is added when nothing is held.
  auto* display = new TReadOutControl(form);
  display->SetParent(form);
  int releases = 0;
  display->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++releases; };
  display->UserMouseDown(TMouseButton::mbLeft, ssLeft, 1, 1);
  display->UserMouseUp(TMouseButton::mbLeft, 0, 1, 1);
  env.MessageBoxes.Expect("Done");
  ShowMessage("Done");
  EXPECT_EQ(1, releases);
}

}  // namespace
