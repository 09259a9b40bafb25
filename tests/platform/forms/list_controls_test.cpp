// The list behaviours the windows build on: a report list kept in the order OnCompare gives,
// a list box with several items selected, a combo box made as a drop-down list, a header
// telling of a resized section, menu items reached by their shortcut keys, and "-" items
// drawn as separator lines.
#include <string>
#include <vector>

#include <QComboBox>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "platform/forms/controls_lists.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/driver/form_test.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"

namespace {

using formstest::FormsTestEnvironment;
using formstest::Place;
using ListView = formstest::FormTest;
using ListBox = formstest::FormTest;
using ComboBox = formstest::FormTest;
using HeaderControl = formstest::FormTest;
using MainMenu = formstest::FormTest;


std::vector<std::string> Captions(TListView* List) {
  std::vector<std::string> out;
  for (int i = 0; i < List->ItemCount(); ++i) out.push_back(List->Items(i)->GetCaption());
  return out;
}

std::vector<std::string> ShownRows(TListView* List) {
  auto* tree = static_cast<QTreeWidget*>(List->Widget());
  std::vector<std::string> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) out.push_back(tree->topLevelItem(i)->text(0).toStdString());
  return out;
}

TEST_F(ListView, KeepsTheOrderOfOnCompareAndItsSelection) {
  auto* list = Place<TListView>(form, "Tracks");
  list->AddColumn("Track", 60);
  list->AddColumn("Length", 60);
  // Longest first, by the seconds each row holds.
  list->OnCompare = [](TObject*, TListItem* A, TListItem* B, int, int& Compare) {
    // B minus A sorts by descending data. For intro (30) and song (245), A=intro gives 215, which
    // is positive, so intro goes after song. The numbers are small, so the difference fits in an
    // int.
    Compare = static_cast<int>(B->GetData() - A->GetData());
  };
  // Each item's data is set before its caption.
  for (const auto& [name, seconds] : std::vector<std::pair<std::string, int>>{{"intro", 30}, {"song", 245}, {"coda", 90}}) {
    TListItem* item = list->AddItem();
    item->SetData(seconds);
    item->SetCaption(name);
  }
  // Before sorting, index 2 is the third item added, which is "coda".
  list->SetItemIndex(2);  // "coda"
  // Turning sorting on reorders by seconds: song 245, coda 90, intro 30.
  list->SetSortType(TSortType::stBoth);
  EXPECT_EQ((std::vector<std::string>{"song", "coda", "intro"}), Captions(list));
  EXPECT_EQ(Captions(list), ShownRows(list));
  EXPECT_EQ("coda", list->GetSelected()->GetCaption()) << "the selection moves with its row";

  // A new item is sorted into place as soon as it is added: 120 lands between 245 and 90.
  TListItem* added = list->AddItem();
  added->SetData(120);
  added->SetCaption("bridge");
  EXPECT_EQ((std::vector<std::string>{"song", "bridge", "coda", "intro"}), Captions(list));
  EXPECT_EQ(Captions(list), ShownRows(list));
  EXPECT_EQ("coda", list->GetSelected()->GetCaption());

  // With no OnCompare, AlphaSort orders by caption, giving bridge, coda, intro, song.
  list->OnCompare = nullptr;
  list->AlphaSort();
  EXPECT_EQ((std::vector<std::string>{"bridge", "coda", "intro", "song"}), Captions(list));
}

TEST_F(ListView, CaptionsSortWithoutRegardToCase) {
  auto* list = Place<TListView>(form, "Files");
  list->AddColumn("Name", 100);
  list->SetSortType(TSortType::stText);
  for (const char* name : {"beta.wav", "Alpha.wav", "gamma.mp3", "ALPHA2.wav"}) list->AddItem()->SetCaption(name);
  // Case is ignored, so "Alpha.wav" and "ALPHA2.wav" compare as "alpha.wav" and "alpha2.wav".
  // There '.' sorts before '2', which puts Alpha.wav first.
  EXPECT_EQ((std::vector<std::string>{"Alpha.wav", "ALPHA2.wav", "beta.wav", "gamma.mp3"}), Captions(list));
  // Item 0 is Alpha.wav. Renamed to zeta.wav, it moves to the end, so a caption change also
  // resorts the list.
  list->Items(0)->SetCaption("zeta.wav");
  EXPECT_EQ((std::vector<std::string>{"ALPHA2.wav", "beta.wav", "gamma.mp3", "zeta.wav"}), Captions(list));
  EXPECT_EQ(Captions(list), ShownRows(list));
}

// The selection as the control reports it, by index.
std::vector<int> SelectedRows(TListBox* List) {
  std::vector<int> out;
  for (int i = 0; i < List->Items().Count(); ++i)
    if (List->GetSelected(i)) out.push_back(i);
  return out;
}

// The selection as the Qt widget shows it, so the two can be checked against each other.
std::vector<int> ShownSelection(TListBox* List) {
  auto* widget = static_cast<QListWidget*>(List->Widget());
  std::vector<int> out;
  for (int i = 0; i < widget->count(); ++i)
    if (widget->item(i)->isSelected()) out.push_back(i);
  return out;
}

TEST_F(ListBox, MultiSelectKeepsEachItemsMarkThroughClicksAndEdits) {
  auto* list = Place<TListBox>(form, "Files");
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) list->Items().Add(name);
  list->SetMultiSelect(true);
  int clicks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };

  // The plain click selects 1 alone. The ctrl-clicks then add 3, add 4 and remove 3, leaving {1,
  // 4}; each of the four clicks fires OnClick once.
  list->UserClickItem(1);
  list->UserClickItem(3, true);
  list->UserClickItem(4, true);
  list->UserClickItem(3, true);  // Ctrl-click again: off
  EXPECT_EQ((std::vector<int>{1, 4}), SelectedRows(list));
  EXPECT_EQ(SelectedRows(list), ShownSelection(list));
  EXPECT_EQ(2, list->GetSelCount());
  EXPECT_EQ(3, list->GetItemIndex()) << "the item clicked last has the focus";
  EXPECT_EQ(4, clicks);

  // Deleting item 0 shifts every index down by one, so {1, 4} becomes {0, 3}.
  list->Items().Delete(0);
  EXPECT_EQ((std::vector<int>{0, 3}), SelectedRows(list)) << "marks move with their items";
  // Inserting at 1 pushes the old index 3 to 4, while 0 stays put.
  list->Items().Insert(1, "new.wav");
  EXPECT_EQ((std::vector<int>{0, 4}), SelectedRows(list));
  EXPECT_EQ(SelectedRows(list), ShownSelection(list));

  list->UserClickItem(2);  // a plain click selects that item alone
  EXPECT_EQ((std::vector<int>{2}), SelectedRows(list));
  // SetSelected adds to the selection without clearing it, giving {0, 2}.
  list->SetSelected(0, true);
  EXPECT_EQ((std::vector<int>{0, 2}), ShownSelection(list));

  // In single selection GetSelCount gives -1, and the only selected row is the item index that was
  // last clicked.
  list->SetMultiSelect(false);
  EXPECT_EQ(-1, list->GetSelCount());
  EXPECT_EQ((std::vector<int>{2}), SelectedRows(list)) << "single selection is the item index";
}

// The windows make their drop-down lists as such; one looks and behaves as a combo switched
// to a drop-down list after it was made, and switched back it takes the user's typing again.
TEST_F(ComboBox, ADropDownListMadeAsOneIsTheOneSwitchedToAndSwitchesBack) {
  // This combo gets its style through the constructor; the one below gets it through SetStyle
  // after being placed, and both must end the same.
  auto* made = new TComboBox(form, TComboBoxStyle::csDropDownList);
  made->SetName("Made");
  made->SetParent(form);
  auto* switched = Place<TComboBox>(form, "Switched");
  switched->SetStyle(TComboBoxStyle::csDropDownList);
  made->SetBounds(10, 10, 120, 22);
  switched->SetBounds(10, 40, 120, 22);
  std::string log;
  for (TComboBox* combo : {made, switched}) {
    for (const char* rate : {"128", "192", "256"}) combo->Items().Add(rate);
    combo->OnClick = [&log, combo](TObject*) { log += "click:" + combo->GetText() + " "; };
    combo->OnChange = [&log, combo](TObject*) { log += "change:" + combo->GetText() + " "; };
  }
  form->Show();
  QCoreApplication::processEvents();
  auto* madeWidget = static_cast<QComboBox*>(made->Widget());
  auto* switchedWidget = static_cast<QComboBox*>(switched->Widget());
  // A drop-down list has no line edit, so typing has nowhere to go.
  EXPECT_EQ(nullptr, madeWidget->lineEdit());
  EXPECT_EQ(switchedWidget->focusPolicy(), madeWidget->focusPolicy());
  EXPECT_EQ(switchedWidget->sizeHint(), madeWidget->sizeHint());
  EXPECT_EQ(switchedWidget->maxVisibleItems(), madeWidget->maxVisibleItems());
  EXPECT_EQ(switchedWidget->grab().toImage(), madeWidget->grab().toImage()) << "the same pixels";

  formstest::FormDriver driver(form);
  for (const char* name : {"Made", "Switched"}) {
    SCOPED_TRACE(name);
    auto* combo = driver.Find<TComboBox>(name);
    log.clear();
    // Selecting 192 fires OnClick and OnChange once each, and the typing that follows adds nothing
    // to the log.
    driver.Select(name, "192");
    driver.Type(name, "Pop");
    EXPECT_EQ("click:192 change:192 ", log) << "a drop-down list takes no typing";
    EXPECT_EQ("192", combo->GetText());
    // 320 matches no item, so the index stays at 1, which is "192".
    combo->SetText("320");
    EXPECT_EQ(1, combo->GetItemIndex()) << "a text that is no item changes nothing";
    combo->SetText("256");
    EXPECT_EQ(2, combo->GetItemIndex());

    // Switched back to a drop-down, the combo gains a line edit that takes typing.
    combo->SetStyle(TComboBoxStyle::csDropDown);
    auto* edit = static_cast<QComboBox*>(combo->Widget())->lineEdit();
    ASSERT_NE(nullptr, edit);
    log.clear();
    // Selecting all first makes the typed keys replace "256" instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, "Pop");
    EXPECT_EQ("Pop", combo->GetText());
    EXPECT_EQ(-1, combo->GetItemIndex());
    // OnChange fires on each keystroke with the text so far. The typed text matches no item, so
    // the index is -1.
    EXPECT_EQ("change:P change:Po change:Pop ", log) << "each key typed in the line edit";
  }
}

// Choosing an item leaves the widget's list as it is, yet an item renamed in place (the count
// unchanged) and an item inserted still reach the widget.
TEST_F(ComboBox, ShowsItemsChangedInPlaceAndTheChosenOne) {
  auto* combo = Place<TComboBox>(form, "Genres");
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  for (const char* genre : {"", "Blues", "Rock"}) combo->Items().Add(genre);
  auto* widget = static_cast<QComboBox*>(combo->Widget());
  auto texts = [widget] {
    std::vector<std::string> out;
    for (int i = 0; i < widget->count(); ++i) out.push_back(widget->itemText(i).toStdString());
    return out;
  };
  combo->SetItemIndex(2);
  EXPECT_EQ(2, widget->currentIndex());
  // Renaming in place keeps the count at three, yet the widget must still show "Jazz".
  combo->Items().SetStrings(1, "Jazz");
  EXPECT_EQ((std::vector<std::string>{"", "Jazz", "Rock"}), texts());
  // Inserting at 0 shifts the chosen "Rock" from index 2 to index 3 in the widget as well.
  combo->Items().Insert(0, "Pop");
  EXPECT_EQ((std::vector<std::string>{"Pop", "", "Jazz", "Rock"}), texts());
  EXPECT_EQ(3, widget->currentIndex()) << "the chosen item moves with the insertion";
  combo->SetItemIndex(1);
  EXPECT_EQ(1, widget->currentIndex());
  EXPECT_EQ("", combo->GetText());
}


TEST_F(HeaderControl, TellsOfASectionTheUserResizedButNotOfOnesSetInCode) {
  auto* header = Place<THeaderControl>(form, "Columns");
  header->AddSection("Name", 120);
  header->AddSection("Size", 60);
  std::vector<std::pair<int, int>> sized;
  header->OnSized = [&](TObject*, int Section, int Width) { sized.emplace_back(Section, Width); };
  // A width set in code resizes the section without firing OnSized.
  header->SetSectionWidth(0, 100);
  EXPECT_TRUE(sized.empty());
  // A drag of the divider resizes the section in the widget.
  static_cast<QHeaderView*>(header->Widget())->resizeSection(1, 85);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 85}}), sized);
  EXPECT_EQ(85, header->SectionWidth(1));
  EXPECT_EQ(100, header->SectionWidth(0));
}

TEST_F(MainMenu, ShortcutKeysClickTheirItemsWhileTheyCanBeReached) {
  auto* menu = new TMainMenu(form);
  auto* file = new TMenuItem(menu);
  file->SetCaption("&TPL");
  auto* exit = new TMenuItem(menu);
  exit->SetCaption("E&xit");
  exit->SetShortCut("Alt+X");
  auto* help = new TMenuItem(menu);
  help->SetCaption("&Help");
  help->SetShortCut("F1");
  file->Add(exit);
  file->Add(help);
  menu->Items()->Add(file);
  form->SetMenu(menu);
  int exits = 0, helps = 0;
  exit->OnClick = [&](TObject*) { ++exits; };
  help->OnClick = [&](TObject*) { ++helps; };
  form->Show();
  form->Widget()->activateWindow();
  // Key presses reach the menu shortcuts only once the window is active, hence the wait before
  // sending any.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));

  QTest::keyClick(form->Widget(), Qt::Key_X, Qt::AltModifier);
  QTest::keyClick(form->Widget(), Qt::Key_F1);
  EXPECT_EQ(1, exits);
  EXPECT_EQ(1, helps);

  exit->SetEnabled(false);
  // A disabled item's shortcut does nothing, and the count stays at 1.
  QTest::keyClick(form->Widget(), Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(1, exits) << "a disabled item";
  exit->SetEnabled(true);
  // Hiding the parent entry also stops the shortcut of the items beneath it.
  file->SetVisible(false);
  QTest::keyClick(form->Widget(), Qt::Key_F1);
  EXPECT_EQ(1, helps) << "an item under a hidden menu";
}

// The captions a menu widget shows, in order ("" for none).
std::vector<std::string> Shown(const QWidget* Menu) {
  std::vector<std::string> Captions;
  for (const QAction* A : Menu->actions()) Captions.push_back(A->text().toStdString());
  return Captions;
}

TEST_F(MainMenu, TheBarAndItsMenusShowTheItemsInOrderHoweverTheyWereAdded) {
  auto* menu = new TMainMenu(form);
  auto item = [menu](const char* Caption) {
    auto* I = new TMenuItem(menu);
    I->SetCaption(Caption);
    return I;
  };
  TMenuItem* data = item("&Data");
  menu->Items()->Add(data);
  form->SetMenu(menu);
  // Items added once the bar shows its menu, one of them becoming a submenu after its siblings.
  TMenuItem* load = item("&Load");
  TMenuItem* recent = item("&Recent");
  TMenuItem* exit = item("E&xit");
  data->Add(load);
  data->Add(recent);
  data->Add(exit);
  TMenuItem* first = item("first.prj");
  // Recent gains children only after its siblings were added, and it then turns from an action
  // into a submenu in the same slot.
  recent->Add(first);
  recent->Add(item("second.prj"));
  menu->Items()->Add(item("&Info"));
  QMenuBar* bar = menu->MenuBar();
  ASSERT_EQ((std::vector<std::string>{"&Data", "&Info"}), Shown(bar));
  QMenu* dataMenu = bar->actions().at(0)->menu();
  ASSERT_NE(nullptr, dataMenu);
  ASSERT_EQ((std::vector<std::string>{"&Load", "&Recent", "E&xit"}), Shown(dataMenu));
  QMenu* recentMenu = dataMenu->actions().at(1)->menu();
  ASSERT_NE(nullptr, recentMenu);
  EXPECT_EQ((std::vector<std::string>{"first.prj", "second.prj"}), Shown(recentMenu));
  EXPECT_EQ(nullptr, bar->actions().at(1)->menu()) << "an entry without items is an action";

  // A freed item leaves its menu; one added after it comes last.
  first->Free();
  recent->Add(item("third.prj"));
  EXPECT_EQ((std::vector<std::string>{"second.prj", "third.prj"}), Shown(dataMenu->actions().at(1)->menu()));
  int loads = 0;
  load->OnClick = [&](TObject*) { ++loads; };
  // Triggering the widget's action reaches the item's OnClick.
  dataMenu->actions().at(0)->trigger();
  EXPECT_EQ(1, loads);
}

// The menu widget the popup menu opened.
QMenu* OpenPopup() {
  // Finds the first visible top-level QMenu, which is how an open popup is found. It returns null
  // when none shows.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* Menu = qobject_cast<QMenu*>(W); Menu && Menu->isVisible()) return Menu;
  return nullptr;
}

// Where a menu widget shows its action At, as drawn.
QImage ActionPicture(QMenu* Menu, int At) {
  // Polishing and sizing first ensure actionGeometry reflects the final layout before that part is
  // painted.
  Menu->ensurePolished();
  Menu->adjustSize();
  return Menu->grab(Menu->actionGeometry(Menu->actions().at(At))).toImage();
}

// A "-" caption is a separator line in a main menu's menu and in a popup menu: drawn as the
// window system's own separator, with no text beside it (a style draws a separator's text as a
// section title).
TEST_F(MainMenu, ADashCaptionIsDrawnAsASeparatorLineInEveryMenu) {
  // A plain QMenu with Qt's own separator serves as the reference picture for a separator line.
  QMenu reference;
  reference.addAction("&Configure...");
  reference.addSeparator();
  reference.addAction("E&xit");
  const QImage line = ActionPicture(&reference, 1);

  auto* bar = new TMainMenu(form);
  auto* popup = new TPopupMenu(form);
  // A null root stands for the main menu case, where a "&TPL" entry is made on the bar to hold the
  // items. The popup case adds them straight to the popup's root item.
  for (TMenuItem* Root : {static_cast<TMenuItem*>(nullptr), popup->Items()}) {
    SCOPED_TRACE(Root ? "popup menu" : "main menu");
    TMenuItem* parent = Root;
    if (!parent) {
      parent = new TMenuItem(bar);
      parent->SetCaption("&TPL");
      bar->Items()->Add(parent);
    }
    for (const char* Caption : {"&Configure...", "-", "E&xit"}) {
      auto* I = new TMenuItem(form);
      I->SetCaption(Caption);
      parent->Add(I);
    }
    QMenu* shown = nullptr;
    if (Root) {
      popup->Popup(10, 10);
      shown = OpenPopup();
    } else {
      shown = bar->MenuBar()->actions().at(0)->menu();
    }
    ASSERT_NE(nullptr, shown);
    // The middle action ("-") must paint exactly like the reference separator, with no caption
    // drawn beside it.
    EXPECT_EQ(line, ActionPicture(shown, 1));
    // Hiding the menu keeps a later search for an open popup from finding this one.
    shown->hide();
  }
}

}  // namespace
