/*
 * Builds a fixed window that holds one control of each kind, plus two helpers: one paints a form
 * into an image, the other finds the shipped skins in the source tree. The constructor sizes the
 * form, gives it a three-entry menu bar and places every control through Put. It sets a few values
 * on each control so that its state shows in the picture. GrabForm shows a form and paints it once
 * pending events are handled. The tests call it again on the same form, for instance after a skin
 * change, and compare the images pixel for pixel.
 */
#include "platform/forms/gallery/gallery_form.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/level_scale.h"
#include "platform/forms/menus.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/wheel_switch.h"

// Creates a T owned by this form, names it, places it at the given bounds in the form's
// coordinates and makes the form its parent. The name is what FindComponent looks the control up
// by, as the check box below shows.
template <class T>
T* TGalleryForm::Put(const char* Name, int Left, int Top, int Width, int Height) {
  auto* c = new T(this);
  c->SetName(Name);
  c->SetBounds(Left, Top, Width, Height);
  c->SetParent(this);
  return c;
}

TGalleryForm::TGalleryForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("Gallery");
  SetCaption("Gallery");
  // The gallery test asserts this 760 by 520 size for the plain grab, so a change here must be
  // matched there.
  SetBounds(0, 0, 760, 520);
  auto* menu = new TMainMenu(this);
  // Three top-level entries with nothing beneath them, so each stays a plain entry of the bar.
  for (const char* caption : {"&Data", "&Settings", "&Info"}) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    menu->Items()->Add(item);
  }
  SetMenu(menu);

  auto* button = Put<TButton>("Button1", 10, 10, 90, 25);
  button->SetCaption("EQ flat");
  auto* speed = Put<TSpeedButton>("btnSave", 110, 10, 25, 25);
  speed->SetCaption("S");
  speed->SetDown(true);
  Put<TCheckBox>("cbAutoEQ", 150, 10, 120, 20)->SetCaption("AUTO CORRECT ");
  // The check box is found again by the name Put gave it, because the chained call above kept no
  // pointer to it.
  static_cast<TCheckBox*>(FindComponent("cbAutoEQ"))->SetChecked(true);
  Put<TRadioButton>("radioWindow", 280, 10, 80, 20)->SetCaption("Window");
  Put<TLabel>("Label1", 370, 14, 80, 16)->SetCaption("&Device:");
  Put<TEdit>("editTitle", 450, 10, 140, 22)->SetText("Disc title");
  auto* number = Put<TMMNumberEdit>("EditfAn", 600, 10, 60, 22);
  number->SetMaxValue(22000);
  number->SetValue(20);

  auto* combo = Put<TComboBox>("ComboBox1", 10, 45, 150, 22);
  for (const char* s : {"Eq Setup Flat", "Rock", "Speech"}) combo->Items().Add(s);
  // Index 1 is "Rock".
  combo->SetItemIndex(1);
  auto* group = Put<TRadioGroup>("rg_sample", 170, 40, 170, 60);
  group->SetCaption("  Samplerate  ");
  group->SetColumns(2);
  group->Items().Add("44100 Hz");
  group->Items().Add("48000 Hz");
  // Index 1 checks "48000 Hz", the second of the two columns.
  group->SetItemIndex(1);
  auto* box = Put<TGroupBox>("GroupBox1", 350, 40, 150, 60);
  box->SetCaption(" Input Device ");
  auto* panel = Put<TPanel>("pan_overOL", 510, 45, 150, 40);
  panel->SetCaption("-inf");

  auto* list = Put<TListBox>("PlayListBox", 10, 110, 200, 90);
  for (const char* s : {"01 | 0:00:000 | 3:10.500", "02 | 3:02:500 | 4:55.700"}) list->Items().Add(s);
  list->SetItemIndex(0);
  auto* header = Put<THeaderControl>("Header", 220, 110, 230, 18);
  header->AddSection("File", 120);
  header->AddSection("Position", 60);
  header->AddSection("Length", 50);
  auto* view = Put<TListView>("FoundFiles", 220, 130, 230, 70);
  view->AddColumn("Name", 90);
  view->AddColumn("Folder", 130);
  auto* row = view->AddItem();
  row->SetCaption("song.mp3");
  row->AddSubItem("/music");
  auto* memo = Put<TMemo>("Messages", 460, 110, 200, 90);
  memo->Lines().Add("Copying Track 01");
  memo->Lines().Add("Copy completed without any errors.");

  auto* pages = Put<TPageControl>("PageControl1", 10, 210, 250, 90);
  for (const char* caption : {"Audio", "General"}) {
    // Each sheet is owned by the form and joins the page control through SetPageControl rather
    // than Put, so it gets no name or bounds of its own.
    auto* sheet = new TTabSheet(this);
    sheet->SetCaption(caption);
    sheet->SetPageControl(pages);
  }
  auto* tabs = Put<TTabControl>("TabControl1", 270, 210, 190, 90);
  tabs->Tabs().Add("How to Refresh a file");
  tabs->Tabs().Add("How to record a file");
  auto* progress = Put<TProgressBar>("ProgressBar1", 470, 210, 190, 16);
  progress->SetPosition(40);
  auto* gauge = Put<TGauge>("Meter1", 470, 235, 190, 20);
  gauge->SetProgress(62);
  Put<TSpinEdit>("spQf", 470, 265, 60, 22)->SetValue(6);
  Put<TUpDown>("spinBlockcount", 535, 265, 16, 22);
  // A fixed day, so that grabs made at different times show the same picture.
  Put<TDateTimePicker>("BeforeDate", 560, 265, 100, 22)->SetDateTime(45292.5);

  auto* eq = Put<TMMBitmapSlider>("s1", 10, 310, 24, 120);
  eq->SetOrientation(TMMOrientation::orVertical);
  eq->SetMinValue(-12);
  eq->SetMaxValue(12);
  eq->SetPosition(5);
  Put<TMMLevelScale>("ScaleL", 40, 310, 34, 120);
  auto* track = Put<TMMSlider>("TrackBar", 80, 315, 200, 22);
  track->SetMaxValue(100);
  track->SetPosition(30);
  auto* play = Put<TMMBitmapButton>("btn_play", 80, 345, 32, 24);
  play->SetGlyph(TMMGlyph::glPlay);
  play->SetDown(true);
  // x steps by 36 for buttons 32 wide, leaving 4 pixels between them. The seven glyphs start at
  // 116, 152, 188, 224, 260, 296 and 332, so the last ends at 364.
  int x = 116;
  for (auto glyph : {TMMGlyph::glPause, TMMGlyph::glStop, TMMGlyph::glEject, TMMGlyph::glBackward,
                     TMMGlyph::glForward, TMMGlyph::glLoop, TMMGlyph::glRecord}) {
    // The name is built from the left edge, for example "glyph116", so each button has a name of
    // its own. The temporary string behind c_str lives until the end of this full expression,
    // which covers Put's SetName call.
    auto* b = Put<TMMBitmapButton>(("glyph" + std::to_string(x)).c_str(), x, 345, 32, 24);
    b->SetGlyph(glyph);
    x += 36;
  }
  Put<TMMWheel>("Panning", 80, 380, 44, 44)->SetValue(50);
  auto* sw = Put<TMMSwitch>("MMSwitch1", 130, 378, 48, 48);
  sw->SetPosition(3);
  Put<TMMColorButton>("cb_low", 185, 390, 90, 24)->SetColor(clRed);
  Put<TMMLEDLabel>("LEDLAB", 380, 315, 180, 22)->SetCaption("EQ SETUP FLAT");
  auto* panelLed = Put<TMMLEDPanel>("MMLEDPanel9", 380, 345, 110, 22);
  panelLed->SetUnit("kb");
  panelLed->SetNumDigits(6);
  panelLed->SetValue(4711);
  Put<TMMLEDMode>("MMLEDMode2", 500, 345, 80, 22);
  auto* spin = Put<TMMLEDSpin>("MMLEDSpin2", 380, 375, 70, 24);
  spin->SetMinValue(-99);
  // The value -52 lies inside the range -99 to -9, so the display shows a negative number.
  spin->SetMaxValue(-9);
  spin->SetValue(-52);
  auto* digit = Put<TMMLEDDigit>("lab_bit", 460, 375, 50, 24);
  digit->SetValue(16);
  auto* animate = Put<TAnimate>("Animate", 590, 310, 48, 48);
  animate->SetActive(true);
  auto* status = Put<TStatusBar>("StatusBar", 0, 0, 100, 19);
  // Three panels of 100 each; only the first two get text, and the third stays empty.
  for (int i = 0; i < 3; ++i) status->AddPanel(100);
  status->SetPanelText(0, "CD Inserted");
  status->SetPanelText(1, "Playtime: 0:01:02");
}

// processEvents lets the newly shown form lay itself out and handle queued events before grab
// paints the widget into a pixmap. The pixmap is then converted to an image.
QImage GrabForm(TForm* Form) {
  Form->Show();
  QCoreApplication::processEvents();
  return Form->Widget()->grab().toImage();
}

// The name is joined as given, for example "mxskin56.skn" gives <source
// dir>/data/skins/mxskin56.skn, whether or not the file exists.
std::string ShippedSkinPath(const std::string& Name) { return std::string(AURALUX_SOURCE_DIR) + "/data/skins/" + Name; }
