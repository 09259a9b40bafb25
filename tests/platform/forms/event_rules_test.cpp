// The class library's event rules, kind by kind: what a value set in code fires, what an
// equal value fires, and what the user's action fires.
#include <functional>
#include <ostream>
#include <string>

#include <QAbstractButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/driver/form_test.h"
#include "support/test_names.h"

namespace {

using formstest::FormDriver;
using formstest::FormsTestEnvironment;
using formstest::Place;
using UserActions = formstest::FormTest;
using Items = formstest::FormTest;

// One row per kind of control. After make, setSame assigns the value the control already holds,
// and setNew assigns a different one. firesOnNew is how many handler calls the first change of
// value must produce.
struct CodeSetCase {
  const char* kind;
  // Makes the control on Form, counting its change (or click) handler in Fired.
  std::function<TControl*(TForm* Form, int& Fired)> make;
  std::function<void(TControl*)> setNew;
  std::function<void(TControl*)> setSame;
  // This is 1 for the check box, radio button, radio group and edit, and 0 for the combo box, list
  // box, speed button and page control.
  int firesOnNew;
};


const CodeSetCase kCodeSetCases[] = {
    {"check box Checked",
     [](TForm* f, int& n) {
       auto* c = Place<TCheckBox>(f, "c");
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TCheckBox*>(c)->SetChecked(true); },
     [](TControl* c) { static_cast<TCheckBox*>(c)->SetChecked(false); }, 1},
    {"radio button Checked",
     [](TForm* f, int& n) {
       auto* c = Place<TRadioButton>(f, "c");
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TRadioButton*>(c)->SetChecked(true); },
     [](TControl* c) { static_cast<TRadioButton*>(c)->SetChecked(false); }, 1},
    {"radio group ItemIndex",
     [](TForm* f, int& n) {
       auto* c = Place<TRadioGroup>(f, "c");
       c->Items().Add("a");
       c->Items().Add("b");
       // The index is set before the handler is attached, so setup is not counted, and setSame's 0
       // is then an equal value.
       c->SetItemIndex(0);
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TRadioGroup*>(c)->SetItemIndex(1); },
     [](TControl* c) { static_cast<TRadioGroup*>(c)->SetItemIndex(0); }, 1},
    {"combo box ItemIndex",
     [](TForm* f, int& n) {
       auto* c = Place<TComboBox>(f, "c");
       c->Items().Add("a");
       c->Items().Add("b");
       c->OnChange = [&n](TObject*) { ++n; };
       // Both OnChange and OnClick add to the same counter, so the 0 expected for this row means
       // neither of them fires.
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TComboBox*>(c)->SetItemIndex(1); },
     [](TControl* c) { static_cast<TComboBox*>(c)->SetItemIndex(-1); }, 0},
    {"list box ItemIndex",
     [](TForm* f, int& n) {
       auto* c = Place<TListBox>(f, "c");
       c->Items().Add("a");
       c->Items().Add("b");
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TListBox*>(c)->SetItemIndex(1); },
     [](TControl* c) { static_cast<TListBox*>(c)->SetItemIndex(-1); }, 0},
    {"edit Text",
     [](TForm* f, int& n) {
       auto* c = Place<TEdit>(f, "c");
       c->OnChange = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { c->SetText("new"); }, [](TControl* c) { c->SetText(""); }, 1},
    {"speed button Down",
     [](TForm* f, int& n) {
       auto* c = Place<TSpeedButton>(f, "c");
       c->OnClick = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TSpeedButton*>(c)->SetDown(true); },
     [](TControl* c) { static_cast<TSpeedButton*>(c)->SetDown(false); }, 0},
    {"page control ActivePageIndex",
     [](TForm* f, int& n) {
       auto* c = Place<TPageControl>(f, "c");
       for (const char* name : {"p1", "p2"}) {
         // The sheets are owned by the form and joined to the control with SetPageControl. The
         // handler is attached afterwards, so adding the pages is not counted.
         auto* sheet = new TTabSheet(f);
         sheet->SetName(name);
         sheet->SetPageControl(c);
       }
       c->OnChange = [&n](TObject*) { ++n; };
       return c;
     },
     [](TControl* c) { static_cast<TPageControl*>(c)->SetActivePageIndex(1); },
     [](TControl* c) { static_cast<TPageControl*>(c)->SetActivePageIndex(0); }, 0},
};

// gtest uses this to print a case by its kind in failure messages.
void PrintTo(const CodeSetCase& Case, std::ostream* Out) { *Out << Case.kind; }

class CodeSetRules : public ::testing::TestWithParam<CodeSetCase> {};

// The order is equal value, new value, then the new value again. For the check box, false then
// false counts 0, true counts 1, and true again stays at 1.
TEST_P(CodeSetRules, ValueSetInCodeFiresAsTheClassLibraryDid) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  int fired = 0;
  TControl* control = GetParam().make(form, fired);
  GetParam().setSame(control);
  EXPECT_EQ(0, fired) << "an equal value fires nothing";
  GetParam().setNew(control);
  EXPECT_EQ(GetParam().firesOnNew, fired) << "a new value";
  GetParam().setNew(control);
  EXPECT_EQ(GetParam().firesOnNew, fired) << "the same new value again";
}

// Each instance is named from its kind through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Kinds, CodeSetRules, ::testing::ValuesIn(kCodeSetCases),
                         [](const auto& Info) { return testsupport::TestNameOf(Info.param.kind); });

// Choosing "Jazz" fires click and then change, both after the text is "Jazz". Typing fires only
// change. Typed text that matches no item leaves ItemIndex at -1.
TEST_F(UserActions, ComboChoiceFiresClickThenChangeAndTypingFiresChange) {
  auto* combo = Place<TComboBox>(form, "ComboBox1");
  combo->Items().Add("Rock");
  combo->Items().Add("Jazz");
  std::string log;
  combo->OnClick = [&](TObject*) { log += "click:" + combo->GetText() + " "; };
  combo->OnChange = [&](TObject*) { log += "change:" + combo->GetText() + " "; };
  FormDriver driver(form);
  // The lowercase name still finds "ComboBox1".
  driver.Select("combobox1", "Jazz");
  driver.Type("ComboBox1", "Pop");
  EXPECT_EQ("click:Jazz change:Jazz change:Pop ", log);
  EXPECT_EQ(-1, combo->GetItemIndex());
}

// Clicking thread unchecks window because they share a parent. The third click lands on the button
// already checked and adds nothing to the log.
TEST_F(UserActions, RadioButtonsOfOneParentExcludeEachOtherAndOnlyTheCheckedOneClicks) {
  auto* window = Place<TRadioButton>(form, "radioWindow");
  auto* thread = Place<TRadioButton>(form, "radioThread");
  std::string log;
  window->OnClick = [&](TObject*) { log += "window "; };
  thread->OnClick = [&](TObject*) { log += "thread "; };
  FormDriver driver(form);
  driver.Click("radioWindow");
  driver.Click("radioThread");
  driver.Click("radioThread");
  EXPECT_EQ("window thread ", log);
  EXPECT_FALSE(window->GetChecked());
  EXPECT_TRUE(thread->GetChecked());
}

// With the same group index, b stays down when it is clicked while already down.
TEST_F(UserActions, GroupedSpeedButtonsKeepOneDown) {
  auto* a = Place<TSpeedButton>(form, "a");
  auto* b = Place<TSpeedButton>(form, "b");
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  FormDriver driver(form);
  driver.Click("a");
  driver.Click("b");
  driver.Click("b");
  EXPECT_FALSE(a->GetDown());
  EXPECT_TRUE(b->GetDown()) << "without AllowAllUp the last one stays down";
}

TEST_F(UserActions, DisabledOrHiddenControlsRefuseTheDriver) {
  auto* panel = Place<TPanel>(form, "pan");
  // The box is owned by the form, so the driver can find it, but its parent is the panel, so the
  // reachability walk passes through the panel.
  auto* box = new TCheckBox(form);
  box->SetName("box");
  box->SetParent(panel);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  FormDriver driver(form);
  panel->SetVisible(false);
  // The failure names the hidden parent by its name.
  EXPECT_THAT(formstest::FailuresOf([&] { driver.Click("box"); }), ::testing::HasSubstr("pan is hidden"));
  panel->SetVisible(true);
  box->SetEnabled(false);
  // With the panel visible again, the disabled box itself is blamed as "it".
  EXPECT_THAT(formstest::FailuresOf([&] { driver.Click("box"); }), ::testing::HasSubstr("it is disabled"));
  // Neither refused click reached the handler or changed the box.
  EXPECT_EQ(0, clicks);
  EXPECT_FALSE(box->GetChecked());
}

// Clicks made on the Qt widgets directly, without the driver, must still reach the check state and
// the OnClick handlers.
TEST_F(UserActions, QtClicksReachTheModel) {
  auto* box = Place<TCheckBox>(form, "box");
  auto* button = Place<TButton>(form, "btn");
  int boxClicks = 0, buttonClicks = 0;
  box->OnClick = [&](TObject*) { ++boxClicks; };
  button->OnClick = [&](TObject*) { ++buttonClicks; };
  form->Show();
  static_cast<QAbstractButton*>(box->Widget())->click();
  static_cast<QAbstractButton*>(button->Widget())->click();
  EXPECT_TRUE(box->GetChecked());
  EXPECT_EQ(1, boxClicks);
  EXPECT_EQ(1, buttonClicks);
}

TEST_F(Items, DeletingAroundTheSelectionKeepsTheSelectedItem) {
  auto* combo = Place<TComboBox>(form, "c");
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  for (const char* s : {"a", "b", "c"}) combo->Items().Add(s);
  combo->SetItemIndex(2);
  // Deleting an item before the selection moves the index from 2 to 1, while the text stays "c".
  combo->Items().Delete(0);
  EXPECT_EQ(1, combo->GetItemIndex());
  EXPECT_EQ("c", combo->GetText());
  // Deleting the selected item itself clears the selection to -1 and the text to "".
  combo->Items().Delete(1);
  EXPECT_EQ(-1, combo->GetItemIndex());
  EXPECT_EQ("", combo->GetText());
}

}  // namespace
