// A tool window owned by the main window: it stays a window of its own above its owner,
// and outlives an owner freed first.
#include <QDialog>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/forms/application.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/form.h"

namespace {

using formstest::FormsTestEnvironment;

TEST(OwnerWindow, AnOwnedToolWindowStaysTopLevelAboveItsOwnerAndSurvivesIt) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  auto* wizard = env.App()->CreateForm<TForm>();
  wizard->SetCaption("Sound Setup");
  wizard->SetBorderStyle(TBorderStyle::bsToolWindow);
  wizard->SetFormStyle(TFormStyle::fsStayOnTop);
  wizard->SetOwnerWindow(main);
  main->Show();
  wizard->Show();
  env.Pump();

  QWidget* w = reinterpret_cast<QWidget*>(wizard->GetHandle());
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ("Sound Setup", w->windowTitle().toStdString());
  EXPECT_EQ(reinterpret_cast<QWidget*>(main->GetHandle()), w->parentWidget());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Qt::Tool, w->windowType());
  EXPECT_TRUE(w->isVisible());

  // The owner goes first: the owned window lets go of it and is still there to show.
  main->Free();
  env.Pump();
  EXPECT_EQ(nullptr, wizard->GetOwnerWindow());
  EXPECT_EQ(nullptr, w->parentWidget());
  wizard->Show();
  EXPECT_TRUE(w->isVisible());
}

// A window shown modally from a window that stays on top (the set-up wizard opening a device
// dialog) is owned by it meanwhile, so it stacks in front of it; boxes and dialogs take the
// same window as their parent.
TEST(OwnerWindow, AModalWindowIsOwnedByTheWindowItServesWhileItShows) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  auto* wizard = env.App()->CreateForm<TForm>();
  wizard->SetFormStyle(TFormStyle::fsStayOnTop);
  wizard->SetOwnerWindow(main);
  auto* dialog = env.App()->CreateForm<TForm>();
  dialog->SetName("Devices");
  dialog->SetBorderStyle(TBorderStyle::bsDialog);
  main->Show();
  EXPECT_EQ(main, env.App()->ServedForm()) << "the main form, the only one showing";
  wizard->Show();
  env.Pump();
  EXPECT_EQ(wizard, env.App()->ServedForm()) << "the window on top";

  bool ran = false;
  env.Modal.Script("Devices", [&](TForm& Shown) {
    ran = true;
    EXPECT_EQ(wizard, Shown.GetOwnerWindow());
    EXPECT_EQ(wizard->Widget(), Shown.Widget()->parentWidget());
    EXPECT_TRUE(Shown.Widget()->isWindow());
    Shown.SetModalResult(mrOk);
  });
  EXPECT_EQ(mrOk, dialog->ShowModal());
  EXPECT_TRUE(ran);
  EXPECT_EQ(nullptr, dialog->GetOwnerWindow()) << "owned only while it shows";
  EXPECT_EQ(nullptr, dialog->Widget()->parentWidget());

  wizard->Hide();
  EXPECT_EQ(main, env.App()->ServedForm());
}

// A centred window comes up where it shows whole: beside the window that stays on top and
// would cover it, on the screen; one that window owns, which shows above it anyway, stays
// centred.
TEST(OwnerWindow, ACentredWindowComesUpBesideAWindowThatStaysOnTop) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  auto* onTop = env.App()->CreateForm<TForm>();
  onTop->SetFormStyle(TFormStyle::fsStayOnTop);
  onTop->SetPosition(TPosition::poScreenCenter);
  onTop->SetBounds(0, 0, 440, 240);
  main->Show();
  onTop->Show();
  env.Pump();
  const QRect screen = onTop->Widget()->screen()->availableGeometry();
  const QRect covering = onTop->Widget()->frameGeometry();
  for (const bool Owned : {false, true}) {
    SCOPED_TRACE(Owned ? "owned by the window on top" : "of its own");
    auto* tool = env.App()->CreateForm<TForm>();
    tool->SetBorderStyle(TBorderStyle::bsToolWindow);
    tool->SetPosition(TPosition::poScreenCenter);
    tool->SetBounds(0, 0, 420, 210);
    if (Owned) tool->SetOwnerWindow(onTop);
    tool->Show();
    env.Pump();
    const QRect placed = tool->Widget()->frameGeometry();
    EXPECT_TRUE(screen.contains(placed));
    EXPECT_EQ(!Owned, !placed.intersects(covering));
    tool->Free();
  }
}

// A press into a box or dialog counts for the window it serves: the box that window's code
// opens once the user answered the first (a save dialog after an open dialog) serves that
// window too, and not the main window behind it. A pop-up (a file name's completion list, a
// drop-down, a menu) is part of what the user pressed to open it, and often has no parent:
// keys typed into it leave the window that press was for.
TEST(OwnerWindow, APressIntoABoxOrItsPopUpCountsForTheWindowTheBoxServes) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  auto* tool = env.App()->CreateForm<TForm>();
  main->Show();
  tool->Show();
  env.Pump();
  QDialog box(tool->Widget());
  box.show();
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_EQ(tool, env.App()->ServedForm()) << "a press into the box";
  {
    QWidget popUp(nullptr, Qt::Popup);
    popUp.show();
    QTest::keyClick(&popUp, Qt::Key_Return);
  }
  EXPECT_EQ(tool, env.App()->ServedForm()) << "keys into a pop-up of the box";
}

}  // namespace
