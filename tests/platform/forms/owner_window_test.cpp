// A tool window owned by the main window: it stays a window of its own above its owner,
// and outlives an owner freed first.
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

}  // namespace
