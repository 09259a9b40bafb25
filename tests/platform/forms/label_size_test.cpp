// A label takes the size of its text. On a window that is not showing yet it is measured
// when its size is asked for or when the window shows; either way it ends as large as a label
// given the same text, font and bounds in the same order on a showing window, where it is
// measured at once.
#include <functional>
#include <string>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/forms/controls_text.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/form.h"

namespace {

using formstest::FormsTestEnvironment;

// The application's style sheet sets the labels' font: a label measured before it is styled
// would come out the wrong size.
class StyledLabels {
 public:
  StyledLabels() { qApp->setStyleSheet("QLabel { font-size: 17pt; }"); }
  ~StyledLabels() { qApp->setStyleSheet(QString()); }
};

struct TSteps {
  const char* Name;
  std::function<void(TLabel&)> Build;
  bool ReadBeforeShowing;
};

TEST(LabelSize, TakesItsTextsSizeWhenAskedOrShownAsOnAShowingWindow) {
  FormsTestEnvironment env;
  StyledLabels styled;
  const TSteps cases[] = {
      {"text", [](TLabel& L) { L.SetCaption("Look in:"); }, false},
      {"text, read at once", [](TLabel& L) { L.SetCaption("Look in:"); }, true},
      {"text then a font", [](TLabel& L) {
         L.SetCaption("Destination folder");
         L.Font().SetSize(30);
       }, false},
      {"text then bounds", [](TLabel& L) {
         L.SetCaption("Files:");
         L.SetBounds(5, 6, 100, 40);
       }, false},
      {"text then no auto size", [](TLabel& L) {
         L.SetCaption("Ready: 3");
         L.SetAutoSize(false);
         L.SetCaption("Ready: 3000000");
       }, false},
      {"text twice", [](TLabel& L) {
         L.SetCaption("a longer first text");
         L.SetCaption("short");
       }, false},
  };
  for (const TSteps& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* shown = env.App()->CreateForm<TForm>();
    shown->Show();
    env.Pump();
    auto* atOnce = new TLabel(shown);
    atOnce->SetParent(shown);
    c.Build(*atOnce);

    auto* hidden = env.App()->CreateForm<TForm>();
    auto* late = new TLabel(hidden);
    late->SetParent(hidden);
    c.Build(*late);
    if (c.ReadBeforeShowing) {
      EXPECT_EQ(atOnce->GetWidth(), late->GetWidth());
      EXPECT_EQ(atOnce->GetHeight(), late->GetHeight());
    }
    hidden->Show();
    env.Pump();
    EXPECT_EQ(atOnce->Widget()->size(), late->Widget()->size());
    EXPECT_GT(late->Widget()->height(), 20);  // the style sheet's font, not the default one
    hidden->Hide();
    shown->Hide();
    env.Pump();
  }
}

}  // namespace
