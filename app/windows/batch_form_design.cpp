// The batch window's tabs and panels as designed.
#include "app/windows/batch_form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/windows/channel_level.h"
#include "app/logic/audio_chain.h"
#include "app/logic/refresh_run.h"
#include "app/logic/stored_settings.h"
#include "displays/level.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_blade.h"
#include "platform/findfile/find_file.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/application.h"
#include "platform/forms/form_building.h"
#include "platform/forms/services.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/vcl/text_compare.h"
#include "platform/win/paths.h"
#include "platform/win/whole_file_write.h"

// Filename's default holds two patterns separated by a semicolon, and it is passed to FindFile
// unchanged. The "c:\\" defaults of Location and Desti are replaced from the stored settings in
// FormShow.
void TMainForm::CreateNameTab(TControl* Sheet) {
  Place<TLabel>(this, Sheet, "LabelNamed", 8, 12, 70, 16)->SetCaption("Named:");
  Filename = Place<TEdit>(this, Sheet, "Filename", 84, 8, 388, 22);
  Filename->SetText("*.mp3;*.wav");
  Place<TLabel>(this, Sheet, "LabelLookIn", 8, 42, 70, 16)->SetCaption("Look in:");
  Location = Place<TEdit>(this, Sheet, "Location", 84, 38, 292, 22);
  Location->SetText("c:\\");
  BrowseButton = PlaceButton(this, Sheet, "BrowseButton", "&Browse...", 382, 37, 90, 24, &TMainForm::BrowseButtonClick);
  Subfolders = PlaceCaptioned<TCheckBox>(this, Sheet, "Subfolders", "&Include subfolders", 84, 66, 200, 20);
  BtnDesti = PlaceButton(this, Sheet, "BtnDesti", "Destination", 8, 93, 90, 24, &TMainForm::BtnDestiClick);
  Desti = Place<TEdit>(this, Sheet, "Desti", 104, 94, 368, 22);
  Desti->SetText("c:\\");
  const std::array<const char*, 3> Guide = {"1. select your Mp3 or Wav Folder", "2. press the find Mp3 && Wav button",
                                            "3. start the restoration button"};
  // The three guide lines sit 16 pixels apart, at tops 124, 140 and 156.
  for (std::size_t I = 0; I < Guide.size(); ++I)
    Place<TLabel>(this, Sheet, "Guide" + std::to_string(I + 1), 8, 124 + static_cast<int>(I) * 16, 300, 16)
        ->SetCaption(Guide[I]);
}

void TMainForm::CreateDateTab(TControl* Sheet) {
  DateRangeChoice = PlaceCaptioned<TRadioGroup>(this, Sheet, "DateRangeChoice", " Find files ", 8, 6, 120, 150);
  // The order of the items must match TFileDateKind, since FindButtonClick casts the item index (0
  // to 2) straight to it.
  for (const char* Kind : {"&Created", "&Modified", "&Accessed"}) DateRangeChoice->Items().Add(Kind);
  DateRangeChoice->SetItemIndex(0);
  // Box and Picker are references to the member pointers, so the placed controls land directly in
  // BD, BeforeDate and the others.
  auto limit = [this, Sheet](TCheckBox*& Box, TDateTimePicker*& Picker, const char* BoxName, const char* Caption,
                             const char* PickerName, TDateTimeKind Kind, int Top) {
    Box = PlaceCaptioned<TCheckBox>(this, Sheet, BoxName, Caption, 144, Top, 120, 22);
    Picker = Place<TDateTimePicker>(this, Sheet, PickerName, 270, Top, 150, 22);
    Picker->SetKind(Kind);
    // Each picker starts disabled, matching its unchecked box.
    Picker->SetEnabled(false);
    // Captures the two pointers by value after they are set, so checking a box enables or disables
    // only its own picker.
    Box->OnClick = [Box, Picker](TObject*) { Picker->SetEnabled(Box->GetChecked()); };
  };
  limit(BD, BeforeDate, "BD", "Before Date:", "BeforeDate", TDateTimeKind::dtkDate, 14);
  limit(BT, BeforeTime, "BT", "Before Time:", "BeforeTime", TDateTimeKind::dtkTime, 46);
  limit(AD, AfterDate, "AD", "After Date:", "AfterDate", TDateTimeKind::dtkDate, 86);
  limit(AT, AfterTime, "AT", "After Time:", "AfterTime", TDateTimeKind::dtkTime, 118);
}

void TMainForm::CreateAdvancedTab(TControl* Sheet) {
  // The attributes take the width their longest caption needs; each size limit stands
  // under its caption so that the sizes fit beside them.
  auto* Attributes = PlaceCaptioned<TGroupBox>(this, Sheet, "AttributesBox", " Attributes ", 8, 4, 326, 152);
  // Each attribute box is placed inside the group with its starting check state.
  auto box = [this, Attributes](const char* Name, const char* Caption, int Left, int Top, int Width, bool Checked) {
    auto* B = PlaceCaptioned<TCheckBox>(this, Attributes, Name, Caption, Left, Top, Width, 20);
    B->SetChecked(Checked);
    return B;
  };
  // By default System, Hidden, Readonly and Archive are checked and Directory is not, so a first
  // search asks for those four flags.
  System = box("System", "Sys&tem", 10, 22, 120, true);
  Hidden = box("Hidden", "&Hidden", 140, 22, 120, true);
  Readonly = box("Readonly", "&Readonly", 10, 48, 120, true);
  Archive = box("Archive", "&Archive", 140, 48, 120, true);
  Directory = box("Directory", "&Directory", 10, 74, 120, false);
  ExactAttr = box("ExactAttr", "Select files only if attribute &exactly matched ", 10, 104, 306, false);
  ExactAttr->SetHeight(40);

  auto* Size = PlaceCaptioned<TGroupBox>(this, Sheet, "SizeBox", " Size ", 342, 4, 130, 152);
  // Each size limit has a label, a spin from 0 to 2,000,000,000 that starts at 0, and a "KB" unit
  // label; FindButtonClick multiplies the value by 1024.
  auto bound = [this, Size](const char* Name, const char* Caption, int Top) {
    Place<TLabel>(this, Size, std::string("Label") + Name, 10, Top, 110, 16)->SetCaption(Caption);
    auto* Edit = PlaceRanged<TSpinEdit>(this, Size, Name, 10, Top + 18, 80, 24, 0, 2000000000, 0);
    Place<TLabel>(this, Size, std::string("Unit") + Name, 94, Top + 22, 24, 16)->SetCaption("KB");
    return Edit;
  };
  SizeMin = bound("SizeMin", "At &Least:", 22);
  SizeMax = bound("SizeMax", "At &Most:", 78);
}

void TMainForm::CreateRestorationPanel() {
  auto* Panel = PlaceCaptioned<TGroupBox>(this, this, "RestorationBox", " Restoration ", 8, 374, 360, 210);
  btnStart = PlaceButton(this, Panel, "btnStart", "&Start restoration", 10, 22, 150, 28, &TMainForm::btnStartClick);
  btnStop = PlaceButton(this, Panel, "btnStop", "S&top", 168, 22, 80, 28, &TMainForm::btnStopClick);
  Place<TLabel>(this, Panel, "LabelBitRate", 10, 62, 60, 16)->SetCaption("Bit Rate:");
  cbBitRate = Place<TComboBox>(this, Panel, "cbBitRate", 76, 58, 80, 24, TComboBoxStyle::csDropDownList);
  // A drop-down count of 14 shows every bit-rate item without scrolling.
  cbBitRate->SetDropDownCount(14);
  for (const char* Item : BitRateItems) cbBitRate->Items().Add(Item);
  // Design item 3 is "192", which is the encoder rate 10.
  cbBitRate->SetItemIndex(DesignBitRateItem);
  cbBitRate->OnChange = [this](TObject*) { cbBitRateChange(); };
  Place<TLabel>(this, Panel, "LabelKbits", 160, 62, 50, 16)->SetCaption("kBit/s");

  // Each counter is a caption label with a value label 46 pixels to its right, starting at "0".
  auto counter = [this, Panel](const char* CaptionName, const char* Caption, const char* Name, int Left) {
    Place<TLabel>(this, Panel, CaptionName, Left, 94, 44, 16)->SetCaption(Caption);
    auto* L = PlaceCaptioned<TLabel>(this, Panel, Name, "0", Left + 46, 94, 50, 16);
    return L;
  };
  lab_files = counter("LabelFiles", "Files:", "lab_files", 10);
  Lab_ready = counter("LabelReady", "Ready:", "Lab_ready", 120);
  Place<TLabel>(this, Panel, "LabelFile", 10, 122, 30, 16)->SetCaption("File:");
  // The name label has a fixed size and wraps, so a long file name takes up to 50 pixels of
  // height.
  lab_fname = Place<TLabel>(this, Panel, "lab_fname", 44, 122, 270, 50);
  lab_fname->SetAutoSize(false);
  lab_fname->SetWordWrap(true);
  lab_fname->SetCaption("no file");
  gauge = Place<TGauge>(this, Panel, "gauge", 10, 180, 304, 20);

  // Left and right channel bars; the connector gets them as levels 1 and 2, so Connector must
  // already exist.
  MMLevel1 = PlaceChannelLevel(this, Panel, "MMLevel1", 322, 20, 14, 180, TMMChannel::chLeft);
  MMLevel2 = PlaceChannelLevel(this, Panel, "MMLevel2", 340, 20, 14, 180, TMMChannel::chRight);
  Connector->SetLevel(1, MMLevel1);
  Connector->SetLevel(2, MMLevel2);
}

void TMainForm::CreateTagPanel() {
  auto* Panel = PlaceCaptioned<TGroupBox>(this, this, "TagBox", "Tag information:", 376, 374, 376, 210);
  // Each edit is placed 68 pixels to the right of its label, with a length limit.
  auto edit = [this, Panel](const char* Name, const char* Caption, int Left, int Top, int Width, int MaxLength) {
    Place<TLabel>(this, Panel, std::string("Label") + Name, Left, Top + 4, 64, 16)->SetCaption(Caption);
    auto* E = Place<TEdit>(this, Panel, Name, Left + 68, Top, Width, 22);
    E->SetMaxLength(MaxLength);
    return E;
  };
  // 30 characters for title, artist, album and comment, and 4 for the year, are the ID3v1 field
  // sizes.
  edTitle = edit("edTitle", "Title:", 8, 20, 290, 30);
  edArtist = edit("edArtist", "Artist:", 8, 46, 290, 30);
  edAlbum = edit("edAlbum", "Album:", 8, 72, 290, 30);
  edComment = edit("edComment", "Comment:", 8, 98, 290, 30);
  edYear = edit("edYear", "Year:", 8, 124, 56, 4);
  Place<TLabel>(this, Panel, "LabeledGenre", 8, 154, 64, 16)->SetCaption("Genre:");
  edGenre = Place<TComboBox>(this, Panel, "edGenre", 76, 150, 180, 24, TComboBoxStyle::csDropDownList);
  edGenre->SetDropDownCount(16);
  // The genres by name, after the item for none.
  edGenre->Items().AddObject("", NoGenre);
  // The genres are sorted by name through an index list, so each name keeps its own genre number
  // as its object.
  const TStringList& Genres = ID3Genres();
  std::vector<int> Order(static_cast<std::size_t>(Genres.Count()));
  for (int I = 0; I < Genres.Count(); ++I) Order[static_cast<std::size_t>(I)] = I;
  // A stable sort keeps names that compare equal in their original order.
  std::stable_sort(Order.begin(), Order.end(),
                   [&Genres](int A, int B) { return CompareText(Genres.Strings(A), Genres.Strings(B)) < 0; });
  // Items carry the genre number as their object, so ShowTagFields and EditsToTag find a genre by
  // that number, not by its position in the list.
  for (int I : Order) edGenre->Items().AddObject(Genres.Strings(I), Genres.Objects(I));
  Place<TLabel>(this, Panel, "LabeledTrack", 160, 128, 44, 16)->SetCaption("Track:");
  // Track range 0 to 255, the range of one byte.
  edTrack = PlaceRanged<TSpinEdit>(this, Panel, "edTrack", 206, 122, 60, 24, 0, 255, 0);
  btnID3Update = PlaceButton(this, Panel, "btnID3Update", "Update", 76, 178, 90, 26, &TMainForm::btnID3UpdateClick);
  btnID3Update->SetHint("Write updated ID3 tag into file");
  btnID3Kill = PlaceButton(this, Panel, "btnID3Kill", "Kill !", 174, 178, 90, 26, &TMainForm::btnID3KillClick);
  btnID3Kill->SetHint("Delete ID3 tag from file");
}
