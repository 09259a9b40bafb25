/*
 * Runs the batch window: a file search fills a list, and a restoration loop encodes the listed
 * files to MP3 with their tags. The search tabs configure a TFindFile in FindButtonClick; its
 * events add one row per match, and its finish selects the first row and shows that row's tag.
 * btnStartClick hands the rows to the TBatchRestoration built over this window's own chain. The
 * callbacks set in ConnectRestoration then drive the labels, gauge and selection, and take each
 * file's tag through the tag edits. The edits mirror info_.Tag in both directions, through
 * ShowTagFields and EditsToTag. A double-click instead loads the row into the main window's
 * player.
 */
#include "app/batch_form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/channel_level.h"
#include "app/main_form.h"
#include "app/player_form.h"
#include "app/stored_settings.h"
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

namespace {

// The bit rates of the list, item 0 the highest; the encoder's rate is 13 - item.
constexpr std::array<const char*, 14> kBitRateItems = {"320 ", "256", "224", "192", "160", "128", "112",
                                                       "96",   "80",  "64",  "56",  "48",  "40",  "32"};
// Item 3 is "192", so the list starts there and ApplyBitRate hands the encoder 13 - 3 = 10.
constexpr int kDesignBitRateItem = 3;
// The genre item that stands for no genre.
constexpr std::int32_t kNoGenre = 255;
// Row data of a folder row.
constexpr std::intptr_t kFolderRow = 1;

// Sizes round up to whole kilobytes: 1 byte and 1024 bytes both show 1KB, 1025 bytes show 2KB, and
// an empty file shows 0KB.
std::string SizeText(const TFileDetails& File) {
  if (File.Attributes & faDirectory) return "Folder";
  return std::to_string((File.Size + 1023) / 1024) + "KB";
}

}  // namespace

TMainForm::TMainForm(TComponent* AOwner, TForm1& Main) : TForm(AOwner), main_(Main) {
  SetUpCentredWindow(*this, "MainForm", "Mp3 and Wav batch restoration and Mp3 converter Tool",
                     TBorderStyle::bsSizeable, TFormStyle::fsStayOnTop, 760, 612);

  // The chain has to exist first: CreateRestorationPanel links the level meters to Connector,
  // ApplyBitRate sets mp3Encoder, and ConnectRestoration needs restoration_.
  const TRestorationChain Chain = MakeRestorationChain(this);
  WaveFile = Chain.WaveFile;
  Trigger = Chain.Trigger;
  DSPPlugin = Chain.DSPPlugin;
  Connector = Chain.Connector;
  mp3Encoder = Chain.mp3Encoder;
  restoration_ = std::make_unique<TBatchRestoration>(Chain);

  // The search reports through these events: its begin resets the folder count and clock, each
  // folder change updates the status bar, each match adds a row, and its finish restores the
  // buttons.
  FindFile = Make<TFindFile>(this, "FindFile");
  FindFile->OnSearchBegin = [this](TObject*) { FindFileSearchBegin(); };
  FindFile->OnFolderChange = [this](TObject*, const std::string& Folder) { FindFileFolderChange(Folder); };
  FindFile->OnFileMatch = [this](TObject*, const TFileDetails& File) { FindFileFileMatch(File); };
  FindFile->OnSearchFinish = [this](TObject*) { FindFileSerachFinish(); };

  PageControl1 = Place<TPageControl>(this, this, "PageControl1", 8, 8, 488, 200);
  const std::array<const char*, 3> Tabs = {"Name && Location", "      Date", "      Advanced"};
  std::array<TTabSheet*, 3> Sheets{};
  for (std::size_t I = 0; I < Tabs.size(); ++I) {
    // The sheets are named TabSheet1 to TabSheet3 and join the page control through
    // SetPageControl; the tab builders then place their controls into them.
    Sheets[I] = new TTabSheet(this);
    Sheets[I]->SetName("TabSheet" + std::to_string(I + 1));
    Sheets[I]->SetCaption(Tabs[I]);
    Sheets[I]->SetPageControl(PageControl1);
  }
  PageControl1->SetActivePageIndex(0);
  CreateNameTab(Sheets[0]);
  CreateDateTab(Sheets[1]);
  CreateAdvancedTab(Sheets[2]);

  FindButton = PlaceButton(this, this, "FindButton", "&Find Mp3 or Wav", 508, 30, 150, 28, &TMainForm::FindButtonClick);
  FindButton->SetDefault(true);
  StopButton = PlaceButton(this, this, "StopButton", "&Stop", 508, 66, 150, 28, &TMainForm::StopButtonClick);
  // Escape presses Stop. The button stays disabled until a search starts, and the search's finish
  // disables it again.
  StopButton->SetCancel(true);
  StopButton->SetEnabled(false);
  Animate = Place<TAnimate>(this, this, "Animate", 668, 30, 80, 64);

  FoundFiles = Place<TListView>(this, this, "FoundFiles", 8, 216, 744, 150);
  FoundFiles->AddColumn("Name", 190);
  FoundFiles->AddColumn("In Folder", 300);
  FoundFiles->AddColumn("Size", 70);
  FoundFiles->AddColumn("Modified", 160);
  FoundFiles->OnClick = [this](TObject*) { FoundFilesClick(); };
  // A key press reloads the tag of whichever row is selected when the key goes down.
  FoundFiles->OnKeyDown = [this](TObject*, WORD&, TShiftState) { FoundFilesClick(); };
  FoundFiles->OnDblClick = [this](TObject*) { FoundFilesDblClick(); };
  FoundFiles->OnColumnClick = [this](TObject*, int Column) { FoundFilesColumnClick(Column); };
  // Rows compare case-insensitively on the text of the sorted column. Column 0 or a negative
  // column uses the name; column N uses sub-item N - 1; a row lacking that sub-item compares as
  // empty. Sizes compare as text, so "12KB" sorts before "3KB".
  FoundFiles->OnCompare = [this](TObject*, TListItem* A, TListItem* B, int, int& Compare) {
    auto Text = [this](const TListItem* Item) -> const std::string& {
      // A reference is returned, so the empty text has to outlive the call.
      static const std::string None;
      if (sortColumn_ <= 0) return Item->GetCaption();
      return sortColumn_ - 1 < Item->SubItemCount() ? Item->SubItems(sortColumn_ - 1) : None;
    };
    Compare = CompareText(Text(A), Text(B));
    if (sortReverse_) Compare = -Compare;
  };

  CreateRestorationPanel();
  CreateTagPanel();

  StatusBar = Place<TStatusBar>(this, this, "StatusBar", 0, 590, 760, 22);
  StatusBar->SetAlign(TAlign::alBottom);
  StatusBar->SetSimplePanel(true);

  // The callbacks are set once here and serve each later run. ApplyBitRate then hands the design
  // bit rate to the encoder, and ShowTagFields fills the edits from info_.Tag.
  ConnectRestoration();
  ApplyBitRate();
  ShowTagFields();

  OnShow = [this](TObject*) { FormShow(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

TMainForm::~TMainForm() = default;

void TMainForm::BeforeDestruction() {
  // The loop goes before the chain it drives: it closes the trigger and removes the
  // temporary of a file cut short, so the target stays as it was.
  restoration_.reset();
  Trigger->CloseTrigger();
  TForm::BeforeDestruction();
}

void TMainForm::CreateNameTab(TControl* Sheet) {
  Place<TLabel>(this, Sheet, "LabelNamed", 8, 12, 70, 16)->SetCaption("Named:");
  Filename = Place<TEdit>(this, Sheet, "Filename", 84, 8, 388, 22);
  // The mask text is passed unchanged to the search in FindButtonClick.
  Filename->SetText("*.mp3;*.wav");
  Place<TLabel>(this, Sheet, "LabelLookIn", 8, 42, 70, 16)->SetCaption("Look in:");
  Location = Place<TEdit>(this, Sheet, "Location", 84, 38, 292, 22);
  // FormShow replaces this text and the destination with the stored folders each time the window
  // shows.
  Location->SetText("c:\\");
  BrowseButton = PlaceButton(this, Sheet, "BrowseButton", "&Browse...", 382, 37, 90, 24, &TMainForm::BrowseButtonClick);
  Subfolders = PlaceCaptioned<TCheckBox>(this, Sheet, "Subfolders", "&Include subfolders", 84, 66, 200, 20);
  BtnDesti = PlaceButton(this, Sheet, "BtnDesti", "Destination", 8, 93, 90, 24, &TMainForm::BtnDestiClick);
  Desti = Place<TEdit>(this, Sheet, "Desti", 104, 94, 368, 22);
  Desti->SetText("c:\\");
  const std::array<const char*, 3> Guide = {"1. select your Mp3 or Wav Folder", "2. press the find Mp3 && Wav button",
                                            "3. start the restoration button"};
  for (std::size_t I = 0; I < Guide.size(); ++I)
    Place<TLabel>(this, Sheet, "Guide" + std::to_string(I + 1), 8, 124 + static_cast<int>(I) * 16, 300, 16)
        ->SetCaption(Guide[I]);
}

void TMainForm::CreateDateTab(TControl* Sheet) {
  DateRangeChoice = PlaceCaptioned<TRadioGroup>(this, Sheet, "DateRangeChoice", " Find files ", 8, 6, 120, 150);
  // FindButtonClick casts the item index to TFileDateKind, so these items keep the order of that
  // kind's first three values.
  for (const char* Kind : {"&Created", "&Modified", "&Accessed"}) DateRangeChoice->Items().Add(Kind);
  DateRangeChoice->SetItemIndex(0);
  // Each limit is a check box that enables its picker. Pickers start disabled, and the click
  // handler keeps copies of both pointers once they are set.
  auto limit = [this, Sheet](TCheckBox*& Box, TDateTimePicker*& Picker, const char* BoxName, const char* Caption,
                             const char* PickerName, TDateTimeKind Kind, int Top) {
    Box = PlaceCaptioned<TCheckBox>(this, Sheet, BoxName, Caption, 144, Top, 120, 22);
    Picker = Place<TDateTimePicker>(this, Sheet, PickerName, 270, Top, 150, 22);
    Picker->SetKind(Kind);
    Picker->SetEnabled(false);
    Box->OnClick = [Box, Picker](TObject*) { Picker->SetEnabled(Box->GetChecked()); };
  };
  limit(BD, BeforeDate, "BD", "Before Date:", "BeforeDate", TDateTimeKind::dtkDate, 14);
  limit(BT, BeforeTime, "BT", "Before Time:", "BeforeTime", TDateTimeKind::dtkTime, 46);
  limit(AD, AfterDate, "AD", "After Date:", "AfterDate", TDateTimeKind::dtkDate, 86);
  limit(AT, AfterTime, "AT", "After Time:", "AfterTime", TDateTimeKind::dtkTime, 118);
}

void TMainForm::CreateAdvancedTab(TControl* Sheet) {
  auto* Attributes = PlaceCaptioned<TGroupBox>(this, Sheet, "AttributesBox", " Attributes ", 8, 4, 272, 152);
  auto box = [this, Attributes](const char* Name, const char* Caption, int Left, int Top, int Width, bool Checked) {
    auto* B = PlaceCaptioned<TCheckBox>(this, Attributes, Name, Caption, Left, Top, Width, 20);
    B->SetChecked(Checked);
    return B;
  };
  System = box("System", "Sys&tem", 10, 22, 120, true);
  Hidden = box("Hidden", "&Hidden", 140, 22, 120, true);
  Readonly = box("Readonly", "&Readonly", 10, 48, 120, true);
  Archive = box("Archive", "&Archive", 140, 48, 120, true);
  Directory = box("Directory", "&Directory", 10, 74, 120, false);
  ExactAttr = box("ExactAttr", "Select files only if attribute &exactly matched ", 10, 104, 256, false);
  ExactAttr->SetHeight(40);

  auto* Size = PlaceCaptioned<TGroupBox>(this, Sheet, "SizeBox", " Size ", 288, 4, 184, 152);
  auto bound = [this, Size](const char* Name, const char* Caption, int Top) {
    Place<TLabel>(this, Size, std::string("Label") + Name, 10, Top + 4, 70, 16)->SetCaption(Caption);
    // Sizes are entered in kilobytes, from 0 to 2000000000; FindButtonClick multiplies them by
    // 1024 in 64 bits, where the product fits.
    auto* Edit = PlaceRanged<TSpinEdit>(this, Size, Name, 80, Top, 70, 24, 0, 2000000000, 0);
    Place<TLabel>(this, Size, std::string("Unit") + Name, 154, Top + 4, 24, 16)->SetCaption("KB");
    return Edit;
  };
  SizeMin = bound("SizeMin", "At &Least:", 28);
  SizeMax = bound("SizeMax", "At &Most:", 64);
}

void TMainForm::CreateRestorationPanel() {
  auto* Panel = PlaceCaptioned<TGroupBox>(this, this, "RestorationBox", " Restoration ", 8, 374, 360, 210);
  btnStart = PlaceButton(this, Panel, "btnStart", "&Start restoration", 10, 22, 150, 28, &TMainForm::btnStartClick);
  btnStop = PlaceButton(this, Panel, "btnStop", "S&top", 168, 22, 80, 28, &TMainForm::btnStopClick);
  Place<TLabel>(this, Panel, "LabelBitRate", 10, 62, 60, 16)->SetCaption("Bit Rate:");
  cbBitRate = Place<TComboBox>(this, Panel, "cbBitRate", 76, 58, 80, 24);
  cbBitRate->SetStyle(TComboBoxStyle::csDropDownList);
  // The drop-down shows all 14 rates at once, and a change reaches the encoder immediately through
  // cbBitRateChange.
  cbBitRate->SetDropDownCount(14);
  for (const char* Item : kBitRateItems) cbBitRate->Items().Add(Item);
  cbBitRate->SetItemIndex(kDesignBitRateItem);
  cbBitRate->OnChange = [this](TObject*) { cbBitRateChange(); };
  Place<TLabel>(this, Panel, "LabelKbits", 160, 62, 50, 16)->SetCaption("kBit/s");

  // Each counter is a caption followed by a value label that starts at "0"; the search and the run
  // overwrite the values.
  auto counter = [this, Panel](const char* CaptionName, const char* Caption, const char* Name, int Left) {
    Place<TLabel>(this, Panel, CaptionName, Left, 94, 44, 16)->SetCaption(Caption);
    auto* L = PlaceCaptioned<TLabel>(this, Panel, Name, "0", Left + 46, 94, 50, 16);
    return L;
  };
  lab_files = counter("LabelFiles", "Files:", "lab_files", 10);
  Lab_ready = counter("LabelReady", "Ready:", "Lab_ready", 120);
  Place<TLabel>(this, Panel, "LabelFile", 10, 122, 30, 16)->SetCaption("File:");
  lab_fname = Place<TLabel>(this, Panel, "lab_fname", 44, 122, 270, 50);
  lab_fname->SetAutoSize(false);
  lab_fname->SetWordWrap(true);
  lab_fname->SetCaption("no file");
  gauge = Place<TGauge>(this, Panel, "gauge", 10, 180, 304, 20);

  MMLevel1 = PlaceChannelLevel(this, Panel, "MMLevel1", 322, 20, 14, 180, TMMChannel::chLeft);
  MMLevel2 = PlaceChannelLevel(this, Panel, "MMLevel2", 340, 20, 14, 180, TMMChannel::chRight);
  // The meters are Connector's level outputs 1 and 2, for the left and the right channel.
  Connector->SetLevel(1, MMLevel1);
  Connector->SetLevel(2, MMLevel2);
}

void TMainForm::CreateTagPanel() {
  auto* Panel = PlaceCaptioned<TGroupBox>(this, this, "TagBox", "Tag information:", 376, 374, 376, 210);
  // The maximum lengths follow the ID3v1 fields: 30 characters for the text fields and 4 for the
  // year.
  auto edit = [this, Panel](const char* Name, const char* Caption, int Left, int Top, int Width, int MaxLength) {
    Place<TLabel>(this, Panel, std::string("Label") + Name, Left, Top + 4, 64, 16)->SetCaption(Caption);
    auto* E = Place<TEdit>(this, Panel, Name, Left + 68, Top, Width, 22);
    E->SetMaxLength(MaxLength);
    return E;
  };
  edTitle = edit("edTitle", "Title:", 8, 20, 290, 30);
  edArtist = edit("edArtist", "Artist:", 8, 46, 290, 30);
  edAlbum = edit("edAlbum", "Album:", 8, 72, 290, 30);
  edComment = edit("edComment", "Comment:", 8, 98, 290, 30);
  edYear = edit("edYear", "Year:", 8, 124, 56, 4);
  Place<TLabel>(this, Panel, "LabeledGenre", 8, 154, 64, 16)->SetCaption("Genre:");
  edGenre = Place<TComboBox>(this, Panel, "edGenre", 76, 150, 180, 24);
  edGenre->SetStyle(TComboBoxStyle::csDropDownList);
  edGenre->SetDropDownCount(16);
  // The genres by name, after the item for none.
  edGenre->Items().AddObject("", kNoGenre);
  const TStringList& Genres = ID3Genres();
  // Genres are sorted through an index list, so each name keeps its own genre number as its item
  // object. A selection therefore maps back to that number, not to its place in the list.
  // stable_sort keeps names that compare equal in their original order.
  std::vector<int> Order(static_cast<std::size_t>(Genres.Count()));
  for (int I = 0; I < Genres.Count(); ++I) Order[static_cast<std::size_t>(I)] = I;
  std::stable_sort(Order.begin(), Order.end(),
                   [&Genres](int A, int B) { return CompareText(Genres.Strings(A), Genres.Strings(B)) < 0; });
  for (int I : Order) edGenre->Items().AddObject(Genres.Strings(I), Genres.Objects(I));
  Place<TLabel>(this, Panel, "LabeledTrack", 160, 128, 44, 16)->SetCaption("Track:");
  // The track spin runs from 0 to 255, the range of one byte.
  edTrack = PlaceRanged<TSpinEdit>(this, Panel, "edTrack", 206, 122, 60, 24, 0, 255, 0);
  btnID3Update = PlaceButton(this, Panel, "btnID3Update", "Update", 76, 178, 90, 26, &TMainForm::btnID3UpdateClick);
  btnID3Update->SetHint("Write updated ID3 tag into file");
  btnID3Kill = PlaceButton(this, Panel, "btnID3Kill", "Kill !", 174, 178, 90, 26, &TMainForm::btnID3KillClick);
  btnID3Kill->SetHint("Delete ID3 tag from file");
}

void TMainForm::ConnectRestoration() {
  TBatchRestoration& R = *restoration_;
  // If two rows hold the same path, the loop leaves the last of them selected.
  R.OnFileStart = [this](int, const TRestoreSource& Source) {
    // The list may have been sorted since the run began: the row is found by its file.
    for (int Row = 0; Row < FoundFiles->ItemCount(); ++Row)
      if (RowPath(Row) == Source.Path()) FoundFiles->SetItemIndex(Row);
    lab_fname->SetCaption(Source.Name);
    gauge->SetProgress(0);
  };
  // The edits and info_.Tag end up holding this file's tag, so after a run they show the tag of
  // the last restored file. A genre missing from the list keeps the file's own number.
  R.OnTagFor = [this](const std::string& Source, TID3v1Tag& Out) {
    // The source's tag goes through the edits, as "Update" takes it.
    ShowTagOf(Source);
    EditsToTag();
    Out = info_.Tag;
  };
  // Only a Yes answer returns true, and No is the default button.
  R.OnAskReplace = [](const std::vector<std::string>& Targets) {
    return Application->MessageBox(ReplaceQuestionText(Targets), "Replace file ?",
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  };
  R.OnFileDone = [this](int, int Restored) { Lab_ready->SetCaption(std::to_string(Restored)); };
  R.OnProgress = [this](int Percent) { gauge->SetProgress(Percent); };
  R.OnSkip = [](const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtInformation, mbOK); };
  R.OnError = [](const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtError, mbOK); };
  // Reached counts the rows up to and including the last one the run got to, not the files
  // restored; Restored goes into the file label followed by kRestoredText.
  R.OnFinish = [this](int Restored, int Reached) {
    cbBitRate->SetEnabled(true);
    lab_files->SetCaption(std::to_string(Reached));
    gauge->SetProgress(0);
    lab_fname->SetCaption(std::to_string(Restored) + kRestoredText);
  };
}

// --- Showing and closing -------------------------------------------------------------------

void TMainForm::FormShow() {
  // A folder that was never stored starts at the home folder.
  Desti->SetText(ReadMainString(storekey::DestiFolder, HomeFolder()));
  Location->SetText(ReadMainString(storekey::LastFolder, HomeFolder()));
  ApplyBitRate();
  // The plugin gets the main window's module only while the main window's chb_comp box is checked;
  // otherwise this chain's plugin is left as it was.
  if (!main_.chb_comp->GetChecked()) return;
  // The main window's module serves this chain too; it is never initialised twice.
  if (main_.DSPPlugin->IsModuleActive()) {
    DSPPlugin->ShareModuleOf(main_.DSPPlugin);
    DSPPlugin->SetEnabled(true);
  } else {
    MessageDlg(kPlugInConfusionText, TMsgDlgType::mtError, mbOK);
  }
}

// The close is never vetoed; a running search is only aborted.
void TMainForm::FormCloseQuery(bool&) {
  if (FindFile->GetBusy()) FindFile->Abort();
}

void TMainForm::FormClose() {
  // Stop runs before the plugin gives up the shared module, so a file being encoded has its
  // trigger closed first.
  restoration_->Stop();
  DSPPlugin->ShareModuleOf(nullptr);
}

// --- Search --------------------------------------------------------------------------------

void TMainForm::ChooseFolder(TEdit* Edit, const char* StoreName) {
  const std::string Start = ReadMainString(StoreName, HomeFolder());
  if (const auto Folder = DialogService().RunFolderDialog("", Start)) Edit->SetText(*Folder);
  WriteMainString(StoreName, Edit->GetText());
}

void TMainForm::BrowseButtonClick() { ChooseFolder(Location, storekey::LastFolder); }

void TMainForm::BtnDestiClick() { ChooseFolder(Desti, storekey::DestiFolder); }

void TMainForm::FindButtonClick() {
  // The counters reset at each search, and the old date limits are cleared before new ones are
  // set.
  lab_files->SetCaption("0");
  Lab_ready->SetCaption("0");
  FindFile->SetFileName(Filename->GetText());
  FindFile->SetLocation(Location->GetText());
  FindFile->SetSubfolders(Subfolders->GetChecked());
  unsigned Attributes = 0;
  // Each checked box adds its attribute flag; with the boxes as designed, the set is archive,
  // read-only, hidden and system.
  for (const auto& [Box, Flag] : {std::pair{Archive, faArchive}, std::pair{Readonly, faReadOnly},
                                  std::pair{Hidden, faHidden}, std::pair{System, faSysFile},
                                  std::pair{Directory, faDirectory}})
    if (Box->GetChecked()) Attributes |= Flag;
  FindFile->SetAttributes(Attributes);
  FindFile->SetExactAttributes(ExactAttr->GetChecked());
  FindFile->SetMinSize(static_cast<std::int64_t>(SizeMin->GetValue()) * 1024);
  FindFile->SetMaxSize(static_cast<std::int64_t>(SizeMax->GetValue()) * 1024);
  FindFile->ClearDateLimits();
  // With no item selected the index reads -1 and clamps to 0, the first kind.
  const auto Kind = static_cast<TFileDateKind>(std::clamp(DateRangeChoice->GetItemIndex(), 0, 2));
  // An unchecked date leaves 0, and a checked time is added as a fraction of a day: with only the
  // time box checked at 12:00, the limit is 0.5.
  TDateTime Before = 0;
  if (BD->GetChecked()) Before = BeforeDate->GetDate();
  if (BT->GetChecked()) Before += BeforeTime->GetTime();
  TDateTime After = 0;
  if (AD->GetChecked()) After = AfterDate->GetDate();
  if (AT->GetChecked()) After += AfterTime->GetTime();
  FindFile->SetDateBefore(Kind, Before);
  FindFile->SetDateAfter(Kind, After);

  // The new rows arrive unsorted and no column is marked, so the next header click sorts
  // ascending.
  sortColumn_ = -1;
  sortReverse_ = false;
  FoundFiles->SetSortType(TSortType::stNone);
  FoundFiles->ClearItems();
  FindButton->SetEnabled(false);
  StopButton->SetEnabled(true);
  Animate->SetActive(true);
  FindFile->Execute();
}

void TMainForm::StopButtonClick() { FindFile->Abort(); }

void TMainForm::FindFileSearchBegin() {
  folderCount_ = 0;
  // The start time and the folder count feed the status text at the finish.
  searchStart_ = ClockService().NowMs();
}

void TMainForm::FindFileFolderChange(const std::string& Folder) {
  ++folderCount_;
  StatusBar->SetSimpleText(Folder);
}

void TMainForm::FindFileFileMatch(const TFileDetails& File) {
  // The sub-items hold the folder, the size and the modified time, in that order; RowFolder reads
  // sub-item 0.
  TListItem* Row = FoundFiles->AddItem();
  Row->SetCaption(File.Name);
  Row->AddSubItem(File.Location);
  Row->AddSubItem(SizeText(File));
  Row->AddSubItem(DateTimeToText(File.ModifiedTime));
  // Folder rows are marked in their data so RowIsFolder can tell them apart, and a run then skips
  // them with a message.
  if (File.Attributes & faDirectory) Row->SetData(kFolderRow);
}

void TMainForm::FindFileSerachFinish() {
  const auto Elapsed = static_cast<std::int64_t>(ClockService().NowMs() - searchStart_);
  StatusBar->SetSimpleText(SearchFinishText(folderCount_, FoundFiles->ItemCount(), Elapsed, FindFile->GetAborted()));
  lab_files->SetCaption(std::to_string(FoundFiles->ItemCount()));
  Animate->SetActive(false);
  StopButton->SetEnabled(false);
  FindButton->SetEnabled(true);
  // When rows were found, the first one is selected and its tag shown; an empty result leaves the
  // edits as they were.
  if (FoundFiles->ItemCount() == 0) return;
  FoundFiles->SetItemIndex(0);
  ShowTagOfSelected();
}

std::string TMainForm::RowFolder(int Row) const {
  const TListItem* Item = FoundFiles->Items(Row);
  return Item->SubItemCount() > 0 ? Item->SubItems(0) : std::string();
}

// The folder text and the name are joined as they stand, so the path is right only if the folder
// text ends in a separator.
std::string TMainForm::RowPath(int Row) const { return RowFolder(Row) + FoundFiles->Items(Row)->GetCaption(); }

bool TMainForm::RowIsFolder(int Row) const { return FoundFiles->Items(Row)->GetData() == kFolderRow; }

// --- The list ------------------------------------------------------------------------------

void TMainForm::FoundFilesClick() { ShowTagOfSelected(); }

void TMainForm::ShowTagOfSelected() {
  const int Row = FoundFiles->GetItemIndex();
  // Without a selection nothing changes.
  if (Row < 0) return;
  lab_fname->SetCaption(FoundFiles->Items(Row)->GetCaption());
  ShowTagOf(RowPath(Row));
}

void TMainForm::ShowTagOf(const std::string& Path) {
  try {
    // A failed load leaves the tag without one, so the edits are emptied.
    info_.Tag.LoadFromFile(Path);
  } catch (const std::exception&) {
  }
  ShowTagFields();
}

void TMainForm::FoundFilesColumnClick(int Column) {
  // A header click only orders the rows: nothing is opened or started from the list.
  if (Column == sortColumn_) {
    // Clicking the sorted column again flips its direction; a different column starts ascending.
    sortReverse_ = !sortReverse_;
  } else {
    sortColumn_ = Column;
    sortReverse_ = false;
  }
  FoundFiles->AlphaSort();
}

void TMainForm::FoundFilesDblClick() {
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  const std::string Path = RowPath(Row);
  // A refresh reads the file source: it ends properly before another file goes there.
  if (TFrmWavFile* Player = main_.ProgramWindows().FrmWavFile) Player->StopRefresh();
  // The output device is closed before the file changes. The input device is closed too, and a
  // failure there is ignored.
  main_.MMWaveOut1->CloseDevice();
  try {
    main_.MMWaveIn1->CloseDevice();
  } catch (const std::exception&) {
  }
  bool Loaded = false;
  try {
    // The open dialog will start in this row's folder the next time it opens.
    main_.MMWaveOpenDialog1->SetInitialDir(FoundFiles->Items(Row)->SubItems(0));
    main_.WavFilePlay->SetFileName(Path);
    Loaded = !main_.WavFilePlay->IsEmpty();
  } catch (const std::exception&) {
  }
  // The chain is rewired whether or not the file loaded.
  main_.WireFilePlayChain();
  // Without a file there is nothing to play.
  if (!Loaded) return;
  if (TFrmWavFile* Player = main_.ProgramWindows().FrmWavFile) {
    // Only with a loaded file is the player told, its timer started and the output device started.
    Player->FileLoaded();
    Player->wavetimer->SetEnabled(true);
  }
  main_.MMWaveOut1->StartDevice();
}

// --- Tags ----------------------------------------------------------------------------------

void TMainForm::ShowTagFields() {
  const TID3v1Tag& T = info_.Tag;
  // Without a tag, each text edit is blank, the track is 0 and the genre is the none item.
  const bool Has = T.GetHasTag();
  edTitle->SetText(Has ? T.GetTitle() : "");
  edArtist->SetText(Has ? T.GetArtist() : "");
  edYear->SetText(Has ? T.GetYear() : "");
  edComment->SetText(Has ? T.GetComment() : "");
  edAlbum->SetText(Has ? T.GetAlbum() : "");
  edTrack->SetValue(Has ? T.GetTrack() : 0);
  // A genre number the list does not hold selects no item.
  edGenre->SetItemIndex(edGenre->Items().IndexOfObject(Has ? T.GetGenreID() : kNoGenre));
}

void TMainForm::EditsToTag() {
  TID3v1Tag& T = info_.Tag;
  // SetField takes fields by number, as paired here: 1 title, 2 artist, 3 year, 4 album, 5
  // comment.
  T.SetField(2, edArtist->GetText());
  T.SetField(1, edTitle->GetText());
  T.SetField(3, edYear->GetText());
  T.SetField(5, edComment->GetText());
  T.SetField(4, edAlbum->GetText());
  // Without a chosen item the genre stays as the file had it.
  if (const int Item = edGenre->GetItemIndex(); Item >= 0)
    T.SetGenreID(static_cast<std::int32_t>(edGenre->Items().Objects(Item)));
  T.SetTrack(edTrack->GetValue());
}

void TMainForm::btnID3UpdateClick() {
  // The edits go into info_.Tag even when no row is selected; only the save needs a row.
  EditsToTag();
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  const std::string Path = RowPath(Row);
  try {
    info_.Tag.SaveToFile(Path);
  } catch (const std::exception&) {
    MessageDlg(TagWriteFailedText(Path), TMsgDlgType::mtError, mbOK);
  }
  // The file's tag is read back, so the edits show what the file now holds.
  ShowTagOfSelected();
}

void TMainForm::btnID3KillClick() {
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  // Nothing is removed unless the answer is Yes.
  if (Application->MessageBox("Delete ID3 tag from file ?", "ID3 tag DELETE !", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const std::string Path = RowPath(Row);
  try {
    info_.Tag.RemoveFromFile(Path);
  } catch (const std::exception&) {
    MessageDlg("The ID3 tag could not be removed from " + Path + ".", TMsgDlgType::mtError, mbOK);
  }
  ShowTagOfSelected();
}

// --- Restoration ---------------------------------------------------------------------------

void TMainForm::ApplyBitRate() {
  // No item (-1) clamps to item 0; item 5, "128", gives 13 - 5 = 8.
  const int Item = std::clamp(cbBitRate->GetItemIndex(), 0, static_cast<int>(kBitRateItems.size()) - 1);
  mp3Encoder->SetBitrate(static_cast<mmblade::TMMBitrates>(13 - Item));
}

void TMainForm::cbBitRateChange() { ApplyBitRate(); }

void TMainForm::btnStartClick() {
  const int First = FoundFiles->GetItemIndex();
  // A run needs a selected row and no run already going. Each row is handed over, but the run
  // begins at the selected one, so rows above it are not restored.
  if (restoration_->Running() || First < 0) return;
  std::vector<TRestoreSource> Files;
  for (int Row = 0; Row < FoundFiles->ItemCount(); ++Row)
    Files.push_back({RowFolder(Row), FoundFiles->Items(Row)->GetCaption(), RowIsFolder(Row)});
  // The rate is locked for the run and applied once more, so the encoder matches the list.
  cbBitRate->SetEnabled(false);
  ApplyBitRate();
  Lab_ready->SetCaption("0");
  restoration_->Start(std::move(Files), First, Desti->GetText());
}

void TMainForm::btnStopClick() {
  // The display resets at once, before the loop's own finish arrives.
  cbBitRate->SetEnabled(true);
  gauge->SetProgress(0);
  restoration_->Stop();
}
