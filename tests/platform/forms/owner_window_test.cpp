// A tool window owned by the main window: it stays a window of its own above its owner,
// and outlives an owner freed first.
#include <QWidget>

#include <gtest/gtest.h>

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

}  // namespace
