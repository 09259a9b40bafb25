/*
 * Builds the help window: a page control fills the form with two read-only, word-wrapped tabs, one
 * on refreshing a file and one on recording, and HelpPage makes each from a fixed text.
 */
#include "app/windows/help_form.h"

#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"

namespace {

constexpr const char* kRefreshHelp =
    "Step by step we like to show you how you can refresh a wav or mp3 file.\n"
    "\n"
    "The player window opens from the main window with the \"W\" key (or \"Load Mp3,wav\").\n"
    "\n"
    "1. Load the file with the eject button of the player.\n"
    "2. Check \"Auto correct\" and the compressor box \"Activate Compressor/Limiter\" in the main window.\n"
    "3. Press \"Save to mp3 file\". The file plays through the equalizer and the compressor and is written "
    "beside the original, with the ending _EQ added to its name.\n"
    "4. Before you listen to the result, switch the correction and the compressor off again, or you hear "
    "them twice.";

constexpr const char* kRecordHelp =
    "Step by step we like to show you how you can record a wav file.\n"
    "\n"
    "The player window opens from the main window with the \"W\" key (or \"Load Mp3,wav\").\n"
    "\n"
    "1. Check \"Auto correct\" and the compressor box \"Activate Compressor/Limiter\" in the main window.\n"
    "2. Choose the file to record into.\n"
    "3. Press the record button of the player: what comes in at the input is recorded.\n"
    "4. Stop the recording with the stop button.\n"
    "5. Before you listen to the recording, switch both boxes off again.";

// Creates a tab on Pages holding a memo with Text and hands back both: the sheet through the Sheet
// reference and the memo as the result, so one call sets both form fields.
TMemo* HelpPage(TForm* Form, TPageControl* Pages, TTabSheet*& Sheet, const char* SheetName, const char* Caption,
                const char* MemoName, const char* Text) {
  Sheet = new TTabSheet(Form);
  Sheet->SetName(SheetName);
  Sheet->SetCaption(Caption);
  Sheet->SetPageControl(Pages);
  // Zero bounds suffice because alClient then makes the memo fill the sheet.
  auto* Memo = Place<TMemo>(Form, Sheet, MemoName, 0, 0, 0, 0);
  Memo->SetAlign(TAlign::alClient);
  Memo->SetReadOnly(true);
  Memo->SetWordWrap(true);
  Memo->SetText(Text);
  return Memo;
}

}  // namespace

TfHelp::TfHelp(TComponent* AOwner) : TForm(AOwner) {
  SetName("fHelp");
  SetCaption("Direct help for the Wave Player or Refresher");
  SetBorderStyle(TBorderStyle::bsToolWindow);
  // Set up directly and placed at 0,0 rather than centred like the other windows.
  SetBounds(0, 0, 520, 360);
  PageControl1 = Place<TPageControl>(this, this, "PageControl1", 0, 0, 0, 0);
  PageControl1->SetAlign(TAlign::alClient);
  Memo1 = HelpPage(this, PageControl1, TabSheet1, "TabSheet1", "How to Refresh a file", "Memo1", kRefreshHelp);
  Memo2 = HelpPage(this, PageControl1, TabSheet2, "TabSheet2", "How to record a file", "Memo2", kRecordHelp);
  // The refresh tab is shown first.
  PageControl1->SetActivePageIndex(0);
}
