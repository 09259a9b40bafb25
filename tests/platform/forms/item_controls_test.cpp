// What the widgets of the item controls show while their items change: a radio group's
// buttons, a memo's text, a speed button's glyph, an image's picture.
#include <filesystem>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/driver/form_test.h"
#include "platform/forms/form.h"
#include "support/temp_dir.h"

namespace {

using formstest::Place;
using RadioGroup = formstest::FormTest;
using Memo = formstest::FormTest;
using SpeedButton = formstest::FormTest;
using Image = formstest::FormTest;

// The group's buttons in order: caption, and '*' for the checked one.
std::vector<std::string> Buttons(TRadioGroup* Group) {
  std::vector<std::string> out;
  for (QRadioButton* b : Group->Widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    out.push_back(b->text().toStdString() + (b->isChecked() ? "*" : ""));
  return out;
}

QRadioButton* Button(TRadioGroup* Group, int Index) {
  return Group->Widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly).at(Index);
}

TEST_F(RadioGroup, ButtonsFollowTheItemsAddedOneByOneAndEveryOtherChange) {
  auto* group = Place<TRadioGroup>(form, "Group");
  int clicks = 0;
  group->OnClick = [&clicks](TObject*) { ++clicks; };
  group->Items().Add("a");
  group->Items().Add("b");
  group->SetItemIndex(1);
  group->Items().Add("c");
  EXPECT_EQ((std::vector<std::string>{"a", "b*", "c"}), Buttons(group));

  // The button added last answers for its own item.
  Button(group, 2)->click();
  EXPECT_EQ(2, group->GetItemIndex());
  EXPECT_EQ(2, clicks);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c*"}), Buttons(group));

  // An item deleted before the checked one: the group checks none, as its index went.
  group->Items().Delete(0);
  EXPECT_EQ(-1, group->GetItemIndex());
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), Buttons(group));
  group->Items().Add("d");
  Button(group, 2)->click();
  EXPECT_EQ(2, group->GetItemIndex());
  EXPECT_EQ((std::vector<std::string>{"b", "c", "d*"}), Buttons(group));

  group->SetEnabled(false);
  group->Items().Add("e");
  EXPECT_FALSE(Button(group, 3)->isEnabled()) << "a button added to a disabled group";
}

TEST_F(Memo, ShowsAWholeTextSetWithOrWithoutAHandler) {
  for (const bool handler : {false, true}) {
    SCOPED_TRACE(handler ? "with a change handler" : "without one");
    auto* memo = Place<TMemo>(form, handler ? "WithHandler" : "Without");
    std::vector<std::string> seen;
    auto shown = [memo] { return static_cast<QPlainTextEdit*>(memo->Widget())->toPlainText().toStdString(); };
    if (handler) memo->OnChange = [&](TObject*) { seen.push_back(shown()); };
    memo->SetText("one\r\n\r\nthree\nfour");
    EXPECT_EQ(4, memo->Lines().Count());
    EXPECT_EQ("one\n\nthree\nfour", shown());
    if (handler) {
      // Told of the clearing and of every line, each time with the lines so far shown.
      EXPECT_EQ((std::vector<std::string>{"", "one", "one\n", "one\n\nthree", "one\n\nthree\nfour"}), seen);
    }
  }
}

TEST_F(SpeedButton, ShowsItsGlyphFromItsFirstPaint) {
  auto* save = Place<TSpeedButton>(form, "Save");
  auto* plain = Place<TSpeedButton>(form, "Plain");
  save->SetGlyph(TSpeedGlyph::sgSave);
  plain->SetGlyph(TSpeedGlyph::sgSave);
  plain->SetGlyph(TSpeedGlyph::sgNone);
  form->Widget()->grab();
  EXPECT_FALSE(static_cast<QToolButton*>(save->Widget())->icon().isNull());
  EXPECT_TRUE(static_cast<QToolButton*>(plain->Widget())->icon().isNull());

  // A glyph changed while the window shows appears at once.
  form->Show();
  plain->SetGlyph(TSpeedGlyph::sgDelete);
  EXPECT_FALSE(static_cast<QToolButton*>(plain->Widget())->icon().isNull());
}

// Images showing one picture file share its reading; a file rewritten in between, at the
// same size, is read again, and one that no longer loads leaves the picture as it was.
TEST_F(Image, ReadsAPictureFileAgainOnlyWhenItChanged) {
  const testsupport::TempDir Folder;
  const std::string File = Folder.File("picture.png");
  auto Save = [&](Qt::GlobalColor Colour) {
    QImage Picture(4, 3, QImage::Format_RGB32);
    Picture.fill(Colour);
    ASSERT_TRUE(Picture.save(QString::fromStdString(File), "PNG"));
  };
  auto* First = Place<TImage>(form, "first");
  auto* Second = Place<TImage>(form, "second");
  Save(Qt::red);
  ASSERT_TRUE(First->LoadFromFile(File));
  ASSERT_TRUE(Second->LoadFromFile(File));
  EXPECT_EQ(Second->GetPicture(), First->GetPicture());
  EXPECT_EQ(QColor(Second->GetPicture().pixel(3, 2)), QColor(Qt::red));

  Save(Qt::blue);
  ASSERT_TRUE(Second->LoadFromFile(File));
  EXPECT_EQ(QColor(Second->GetPicture().pixel(3, 2)), QColor(Qt::blue));
  EXPECT_EQ(QColor(First->GetPicture().pixel(3, 2)), QColor(Qt::red));

  std::filesystem::resize_file(File, 10);
  EXPECT_FALSE(First->LoadFromFile(File));
  EXPECT_EQ(QColor(First->GetPicture().pixel(3, 2)), QColor(Qt::red));
}

}  // namespace
