/*
 * Builds the batch window's restoration chain and controls, runs a file search whose events fill a
 * sortable list, shows and edits the ID3v1 tag of a chosen row, and hands the whole list to a
 * TBatchRestoration whose callbacks drive the counters, the gauge and the tag fields. One tag,
 * info_.Tag, is shared by every selection, by Update and Kill, and by the restoration's OnTagFor,
 * so the edits always show the tag loaded last. The list's order is held in sortColumn_ and
 * sortReverse_; the search resets both and the OnCompare handler reads them. The main chain's
 * plug-in module is borrowed in FormShow and released in FormClose; chain_.RestorationRunning is
 * set in the constructor and cleared in BeforeDestruction.
 */
#include "app/windows/batch_form.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/windows/channel_level.h"
#include "app/logic/audio_chain.h"
#include "app/logic/refresh_run.h"
#include "app/logic/source_file.h"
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

namespace {

// Row data of a folder row.
constexpr std::intptr_t kFolderRow = 1;

// Rounds up to whole kilobytes: 0 bytes gives "0KB", 1 or 1024 bytes give "1KB", 1025 bytes give
// "2KB". A folder row shows "Folder" in place of a size.
std::string SizeText(const TFileDetails& File) {
  if (File.Attributes & faDirectory) return "Folder";
  return std::to_string((File.Size + 1023) / 1024) + "KB";
}

}  // namespace

TMainForm::TMainForm(TComponent* AOwner, TAudioChain& MainChain, TRefreshRun& Refresh, TMMWaveOpenDialog& OpenDialog,
                     std::function<bool()> CompressorOn)
    : TForm(AOwner), chain_(MainChain), refresh_(Refresh), openDialog_(OpenDialog), compressorOn_(std::move(CompressorOn)) {
  SetUpCentredWindow(*this, "MainForm", "Mp3 and Wav batch restoration and Mp3 converter Tool",
                     TBorderStyle::bsSizeable, TFormStyle::fsStayOnTop, 760, 612);

  // The chain's components are created here; their pointers are copied into the public fields, and
  // the same chain is handed to the restoration loop. This has to come before
  // CreateRestorationPanel, which hands the level bars to Connector.
  const TRestorationChain Chain = MakeRestorationChain(this);
  WaveFile = Chain.WaveFile;
  Trigger = Chain.Trigger;
  DSPPlugin = Chain.DSPPlugin;
  Connector = Chain.Connector;
  mp3Encoder = Chain.mp3Encoder;
  restoration_ = std::make_unique<TBatchRestoration>(Chain);

  // Each search event is forwarded to its member handler, so every list row and status text comes
  // from these four handlers.
  FindFile = Make<TFindFile>(this, "FindFile");
  FindFile->OnSearchBegin = [this](TObject*) { FindFileSearchBegin(); };
  FindFile->OnFolderChange = [this](TObject*, const std::string& Folder) { FindFileFolderChange(Folder); };
  FindFile->OnFileMatch = [this](TObject*, const TFileDetails& File) { FindFileFileMatch(File); };
  FindFile->OnSearchFinish = [this](TObject*) { FindFileSerachFinish(); };

  PageControl1 = Place<TPageControl>(this, this, "PageControl1", 8, 8, 488, 200);
  const std::array<const char*, 3> Tabs = {"Name && Location", "      Date", "      Advanced"};
  std::array<TTabSheet*, 3> Sheets{};
  // Sheets are named TabSheet1 to TabSheet3 and exist before the Create*Tab calls below fill them.
  for (std::size_t I = 0; I < Tabs.size(); ++I) {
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
  StopButton->SetCancel(true);
  StopButton->SetEnabled(false);
  Animate = Place<TAnimate>(this, this, "Animate", 668, 30, 80, 64);

  FoundFiles = Place<TListView>(this, this, "FoundFiles", 8, 216, 744, 150);
  FoundFiles->AddColumn("Name", 190);
  FoundFiles->AddColumn("In Folder", 300);
  FoundFiles->AddColumn("Size", 70);
  FoundFiles->AddColumn("Modified", 160);
  FoundFiles->OnClick = [this](TObject*) { FoundFilesClick(); };
  // A key press over the list reloads the selected row's tag, the same as a click.
  FoundFiles->OnKeyDown = [this](TObject*, WORD&, TShiftState) { FoundFilesClick(); };
  FoundFiles->OnDblClick = [this](TObject*) { FoundFilesDblClick(); };
  FoundFiles->OnColumnClick = [this](TObject*, int Column) { FoundFilesColumnClick(Column); };
  // Column 0 (or -1, the value after a new search) compares the captions, and column N compares
  // sub-item N-1. A row without that sub-item compares as empty, and a reversed sort negates the
  // result.
  FoundFiles->OnCompare = [this](TObject*, TListItem* A, TListItem* B, int, int& Compare) {
    auto Text = [this](const TListItem* Item) -> const std::string& {
      // The text is returned by reference, so the empty fallback needs static storage to outlive
      // the call.
      static const std::string None;
      if (sortColumn_ <= 0) return Item->GetCaption();
      return sortColumn_ - 1 < Item->SubItemCount() ? Item->SubItems(sortColumn_ - 1) : None;
    };
    Compare = CompareText(Text(A), Text(B));
    if (sortReverse_) Compare = -Compare;
  };

  // The panels are built after the list and the chain, because the restoration panel wires its
  // level bars into Connector.
  CreateRestorationPanel();
  CreateTagPanel();

  StatusBar = Place<TStatusBar>(this, this, "StatusBar", 0, 590, 760, 22);
  StatusBar->SetAlign(TAlign::alBottom);
  StatusBar->SetSimplePanel(true);

  // The callbacks are attached once, before any Start can run.
  ConnectRestoration();
  // The shared module serves one stream: the main window's roads wait for the run.
  chain_.RestorationRunning = [this] { return restoration_->Running() && DSPPlugin->GetModuleHost() != nullptr; };
  // Applies the bit-rate list's design item (3, "192") to the encoder, which gives rate 13 - 3 =
  // 10. The edits then show the tag that info_ holds at construction.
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
  // The trigger is closed only after the loop is gone, so the loop's own cleanup still has a live
  // trigger.
  Trigger->CloseTrigger();
  // The lambda set in the constructor dereferences restoration_, which is now reset; clearing it
  // keeps the main chain from calling it.
  chain_.RestorationRunning = nullptr;
  TForm::BeforeDestruction();
}

void TMainForm::ConnectRestoration() {
  TBatchRestoration& R = *restoration_;
  R.OnFileStart = [this](int, const TRestoreSource& Source) {
    // The list may have been sorted since the run began: the row is found by its file.
    for (int Row = 0; Row < FoundFiles->ItemCount(); ++Row)
      if (RowPath(Row) == Source.Path()) FoundFiles->SetItemIndex(Row);
    // Shows the name of the file being restored, not the name of the list's selection.
    lab_fname->SetCaption(Source.Name);
    // The tag fields show the file being restored (empty for one without a tag), not the
    // file before it.
    ShowTagOf(Source.Path());
    // Each file's progress starts again from zero.
    gauge->SetProgress(0);
  };
  R.OnTagFor = [this](const std::string& Source, TID3v1Tag& Out) {
    // The source's tag goes through the edits, as "Update" takes it.
    ShowTagOf(Source);
    // The source's tag has just been written into the edits, so reading them back gives that tag
    // cut to the edits' limits. A genre the list lacks leaves no item chosen, so the file's own
    // genre is kept.
    EditsToTag();
    Out = info_.Tag;
  };
  R.OnAskReplace = [](const std::vector<std::string>& Targets) { return AskToReplace(Targets); };
  // Ready counts the files restored so far.
  R.OnFileDone = [this](int, int Restored) { Lab_ready->SetCaption(std::to_string(Restored)); };
  R.OnProgress = [this](int Percent) { gauge->SetProgress(Percent); };
  R.OnSkip = [](const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtInformation, mbOK); };
  R.OnError = [](const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtError, mbOK); };
  // Re-enables the bit-rate list that btnStartClick disabled. Files shows how many rows the run
  // reached, and the name label shows the restored count.
  R.OnFinish = [this](int Restored, int Reached) {
    cbBitRate->SetEnabled(true);
    lab_files->SetCaption(std::to_string(Reached));
    gauge->SetProgress(0);
    lab_fname->SetCaption(std::to_string(Restored) + kRestoredText);
  };
}

// --- Showing and closing -------------------------------------------------------------------

void TMainForm::FormShow() {
  // Both folders come from the stored settings and default to the home folder. They replace the
  // design defaults set in CreateNameTab.
  Desti->SetText(ReadMainString(storekey::DestiFolder, HomeFolder()));
  Location->SetText(ReadMainString(storekey::LastFolder, HomeFolder()));
  // Applies the list's current item again, since the list may have changed while the window was
  // hidden.
  ApplyBitRate();
  // With the compressor off, the module is not shared, and the plug-in is left as it is.
  if (!compressorOn_()) return;
  // The main window's module serves this chain too; it is never initialised twice.
  if (chain_.DSPPlugin->IsModuleActive()) {
    DSPPlugin->ShareModuleOf(chain_.DSPPlugin);
    DSPPlugin->SetEnabled(true);
  } else {
    // Shown when the compressor is on but the main chain's module is not active.
    MessageDlg(kPlugInConfusionText, TMsgDlgType::mtError, mbOK);
  }
}

// Closing is never refused; a running search is only aborted.
void TMainForm::FormCloseQuery(bool&) {
  if (FindFile->GetBusy()) FindFile->Abort();
}

// The run is stopped before the shared module is let go, so no stream is passing through the
// module when it is released.
void TMainForm::FormClose() {
  restoration_->Stop();
  DSPPlugin->ShareModuleOf(nullptr);
}

// --- Search --------------------------------------------------------------------------------

void TMainForm::ChooseFolder(TEdit* Edit, const char* StoreName) {
  // The dialog starts in the stored folder, not in the folder the edit shows.
  const std::string Start = ReadMainString(StoreName, HomeFolder());
  // A cancelled dialog leaves the edit as it was.
  if (const auto Folder = DialogService().RunFolderDialog("", Start)) Edit->SetText(*Folder);
  // The edit's text is stored in either case, so text typed into the edit is stored even when the
  // dialog is cancelled.
  WriteMainString(StoreName, Edit->GetText());
}

void TMainForm::BrowseButtonClick() { ChooseFolder(Location, storekey::LastFolder); }

void TMainForm::BtnDestiClick() { ChooseFolder(Desti, storekey::DestiFolder); }

void TMainForm::FindButtonClick() {
  // Both counters restart for the new search.
  lab_files->SetCaption("0");
  Lab_ready->SetCaption("0");
  FindFile->SetFileName(Filename->GetText());
  FindFile->SetLocation(Location->GetText());
  FindFile->SetSubfolders(Subfolders->GetChecked());
  unsigned Attributes = 0;
  // Each checked box adds its flag; Archive and Hidden checked give faArchive | faHidden.
  for (const auto& [Box, Flag] : {std::pair{Archive, faArchive}, std::pair{Readonly, faReadOnly},
                                  std::pair{Hidden, faHidden}, std::pair{System, faSysFile},
                                  std::pair{Directory, faDirectory}})
    if (Box->GetChecked()) Attributes |= Flag;
  FindFile->SetAttributes(Attributes);
  FindFile->SetExactAttributes(ExactAttr->GetChecked());
  // Kilobytes become bytes in 64 bits: the spin's top value, 2,000,000,000 KB, becomes
  // 2,048,000,000,000 bytes, which an int could not hold.
  FindFile->SetMinSize(static_cast<std::int64_t>(SizeMin->GetValue()) * 1024);
  FindFile->SetMaxSize(static_cast<std::int64_t>(SizeMax->GetValue()) * 1024);
  FindFile->ClearDateLimits();
  // The choice's item maps to a date kind in list order (Created, Modified, Accessed). No
  // selection (-1) is clamped to 0.
  const auto Kind = static_cast<TFileDateKind>(std::clamp(DateRangeChoice->GetItemIndex(), 0, 2));
  // The date and the time add up into one value. With only the time box checked, the limit is that
  // time on a zero date part; with neither box checked, it stays 0.
  TDateTime Before = 0;
  if (BD->GetChecked()) Before = BeforeDate->GetDate();
  if (BT->GetChecked()) Before += BeforeTime->GetTime();
  TDateTime After = 0;
  if (AD->GetChecked()) After = AfterDate->GetDate();
  if (AT->GetChecked()) After += AfterTime->GetTime();
  FindFile->SetDateBefore(Kind, Before);
  FindFile->SetDateAfter(Kind, After);

  // The sort is reset so new rows stay in the order they arrive; the next header click starts an
  // ascending sort.
  sortColumn_ = -1;
  sortReverse_ = false;
  FoundFiles->SetSortType(TSortType::stNone);
  FoundFiles->ClearItems();
  // The buttons and the animation are set back in FindFileSerachFinish.
  FindButton->SetEnabled(false);
  StopButton->SetEnabled(true);
  Animate->SetActive(true);
  FindFile->Execute();
}

void TMainForm::StopButtonClick() { FindFile->Abort(); }

// These feed the status text written when the search finishes.
void TMainForm::FindFileSearchBegin() {
  folderCount_ = 0;
  searchStart_ = ClockService().NowMs();
}

void TMainForm::FindFileFolderChange(const std::string& Folder) {
  ++folderCount_;
  StatusBar->SetSimpleText(Folder);
}

// The row's layout (caption name, sub-item 0 folder, 1 size, 2 modified) matches the columns, and
// RowFolder and OnCompare rely on it.
void TMainForm::FindFileFileMatch(const TFileDetails& File) {
  TListItem* Row = FoundFiles->AddItem();
  Row->SetCaption(File.Name);
  Row->AddSubItem(File.Location);
  Row->AddSubItem(SizeText(File));
  Row->AddSubItem(DateTimeToText(File.ModifiedTime));
  // Marks folder rows so that RowIsFolder can tell them apart when a run is started.
  if (File.Attributes & faDirectory) Row->SetData(kFolderRow);
}

void TMainForm::FindFileSerachFinish() {
  // Elapsed milliseconds since FindFileSearchBegin.
  const auto Elapsed = static_cast<std::int64_t>(ClockService().NowMs() - searchStart_);
  StatusBar->SetSimpleText(SearchFinishText(folderCount_, FoundFiles->ItemCount(), Elapsed, FindFile->GetAborted()));
  lab_files->SetCaption(std::to_string(FoundFiles->ItemCount()));
  Animate->SetActive(false);
  StopButton->SetEnabled(false);
  FindButton->SetEnabled(true);
  // With no rows, nothing is selected and the tag fields keep what they showed before.
  if (FoundFiles->ItemCount() == 0) return;
  // The first row is selected and its tag is shown at once.
  FoundFiles->SetItemIndex(0);
  ShowTagOfSelected();
}

std::string TMainForm::RowFolder(int Row) const {
  const TListItem* Item = FoundFiles->Items(Row);
  return Item->SubItemCount() > 0 ? Item->SubItems(0) : std::string();
}

// Folder and name are joined as they stand; no separator is inserted.
std::string TMainForm::RowPath(int Row) const { return RowFolder(Row) + FoundFiles->Items(Row)->GetCaption(); }

bool TMainForm::RowIsFolder(int Row) const { return FoundFiles->Items(Row)->GetData() == kFolderRow; }

// --- The list ------------------------------------------------------------------------------

void TMainForm::FoundFilesClick() { ShowTagOfSelected(); }

void TMainForm::ShowTagOfSelected() {
  // With no selection (-1), the labels and fields keep what they showed before.
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  lab_fname->SetCaption(FoundFiles->Items(Row)->GetCaption());
  ShowTagOf(RowPath(Row));
}

void TMainForm::ShowTagOf(const std::string& Path) {
  try {
    info_.Tag.LoadFromFile(Path);
  } catch (const std::exception&) {
    // A file whose tag can't be read shows none: the failed load left the tag empty, and
    // the edits are emptied below; the list itself says nothing about tags.
  }
  // Runs whether or not the load succeeded, so the edits always match info_.Tag.
  ShowTagFields();
}

void TMainForm::FoundFilesColumnClick(int Column) {
  // A header click only orders the rows: nothing is opened or started from the list.
  if (Column == sortColumn_) {
    sortReverse_ = !sortReverse_;
  } else {
    sortColumn_ = Column;
    sortReverse_ = false;
  }
  // The sort calls the OnCompare handler for each pair of rows.
  FoundFiles->AlphaSort();
}

void TMainForm::FoundFilesDblClick() {
  const int Row = FoundFiles->GetItemIndex();
  // Nothing happens without a row, or while the main chain's plug-in is not free.
  if (Row < 0 || !chain_.PlugInFree()) return;
  const std::string Path = RowPath(Row);
  // A refresh reads the file source: it ends properly before another file goes there.
  refresh_.Stop();
  // Every row has a folder in sub-item 0, since FindFileFileMatch adds one to each row.
  openDialog_.SetInitialDir(FoundFiles->Items(Row)->SubItems(0));
  // Taken or refused as the player takes or refuses it; the devices close first.
  const bool Taken = TakePlayerFile(chain_, Path);
  // The file-play route is wired even when the file was refused.
  chain_.WireFilePlay();
  // Without a file there is nothing to play.
  if (!Taken) return;
  chain_.FileLoaded(true);
  // Marks the file as loaded before starting output.
  chain_.StartOutput();
}

// --- Tags ----------------------------------------------------------------------------------

void TMainForm::ShowTagFields() {
  const TID3v1Tag& T = info_.Tag;
  const bool Has = T.GetHasTag();
  // A file without a tag clears every text field and sets the track to 0.
  edTitle->SetText(Has ? T.GetTitle() : "");
  edArtist->SetText(Has ? T.GetArtist() : "");
  edYear->SetText(Has ? T.GetYear() : "");
  edComment->SetText(Has ? T.GetComment() : "");
  edAlbum->SetText(Has ? T.GetAlbum() : "");
  edTrack->SetValue(Has ? T.GetTrack() : 0);
  // A genre number the list does not hold selects no item.
  edGenre->SetItemIndex(edGenre->Items().IndexOfObject(Has ? T.GetGenreID() : NoGenre));
}

void TMainForm::EditsToTag() {
  TID3v1Tag& T = info_.Tag;
  // Field numbers as used here: 1 title, 2 artist, 3 year, 4 album, 5 comment.
  T.SetField(2, edArtist->GetText());
  T.SetField(1, edTitle->GetText());
  T.SetField(3, edYear->GetText());
  T.SetField(5, edComment->GetText());
  T.SetField(4, edAlbum->GetText());
  // Without a chosen item the genre stays as the file had it.
  if (const int Item = edGenre->GetItemIndex(); Item >= 0)
    T.SetGenreID(static_cast<std::int32_t>(edGenre->Items().Objects(Item)));
  // The track is taken from the spin, whose range is 0 to 255.
  T.SetTrack(edTrack->GetValue());
}

void TMainForm::btnID3UpdateClick() {
  // The edits go into the tag even when no row is selected; nothing is written then.
  EditsToTag();
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  const std::string Path = RowPath(Row);
  try {
    info_.Tag.SaveToFile(Path);
  } catch (const std::exception&) {
    // A failed write is reported and the file is read again below.
    MessageDlg(TagWriteFailedText(Path), TMsgDlgType::mtError, mbOK);
  }
  // Reloading shows what the file now holds, or empty fields if it can't be read.
  ShowTagOfSelected();
}

void TMainForm::btnID3KillClick() {
  const int Row = FoundFiles->GetItemIndex();
  if (Row < 0) return;
  // Removal only happens after a Yes answer.
  if (Application->MessageBox("Delete ID3 tag from file ?", "ID3 tag DELETE !", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const std::string Path = RowPath(Row);
  try {
    info_.Tag.RemoveFromFile(Path);
  } catch (const std::exception&) {
    MessageDlg("The ID3 tag could not be removed from " + Path + ".", TMsgDlgType::mtError, mbOK);
  }
  // Reloads the row, so the fields show what is left in the file.
  ShowTagOfSelected();
}

// --- Restoration ---------------------------------------------------------------------------

void TMainForm::ApplyBitRate() {
  // Item -1 is clamped to 0. Item 0 ("320") gives rate 13, item 3 ("192") gives 10, and item 13
  // ("32") gives 0.
  const int Item = std::clamp(cbBitRate->GetItemIndex(), 0, static_cast<int>(BitRateItems.size()) - 1);
  mp3Encoder->SetBitrate(static_cast<mmblade::TMMBitrates>(13 - Item));
}

void TMainForm::cbBitRateChange() { ApplyBitRate(); }

void TMainForm::btnStartClick() {
  const int First = FoundFiles->GetItemIndex();
  // A second Start during a run, or one without a selected row, is ignored.
  if (restoration_->Running() || First < 0) return;
  // The module it shares keeps one stream's state: not the main window's and this run's.
  if (DSPPlugin->GetModuleHost() && !chain_.PlugInFreeForRestoration()) return;
  std::vector<TRestoreSource> Files;
  // The whole list goes to the run in its current order, with the selected row as the first file.
  for (int Row = 0; Row < FoundFiles->ItemCount(); ++Row)
    Files.push_back({RowFolder(Row), FoundFiles->Items(Row)->GetCaption(), RowIsFolder(Row)});
  // Disabling the list keeps the bit rate fixed for the run; OnFinish and btnStopClick enable it
  // again.
  cbBitRate->SetEnabled(false);
  ApplyBitRate();
  Lab_ready->SetCaption("0");
  restoration_->Start(std::move(Files), First, Desti->GetText());
}

void TMainForm::btnStopClick() {
  // The controls are reset at once, before the run is told to stop.
  cbBitRate->SetEnabled(true);
  gauge->SetProgress(0);
  restoration_->Stop();
}
