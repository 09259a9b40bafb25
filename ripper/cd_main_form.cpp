/*
 * Builds the ripper's main window and starts it. It wires the chain CDReader -> ACMConverter ->
 * Trigger -> WaveFile to its handlers and lays out the toolbar, status bar, header and owner-drawn
 * track list, then the menu. The constructor builds the controls and the menu before FormCreate.
 * FormCreate loads the saved settings over defaults taken from the reader, lists the devices and
 * turns on both timers. Closing waits for a running copy or drive read, then closes the device and
 * writes the current settings. The rest are the small handlers for speed, selection, list drawing
 * and the output format.
 */
#include "ripper/cd_main_form.h"

#include <algorithm>
#include <cstring>

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "engine/trigger.h"
#include "engine/pcm.h"
#include "media/acm_converter.h"
#include "media/cd_reader.h"
#include "media/cd_reader_library.h"
#include "media/cd_reader_types.h"
#include "media/wave_file.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "platform/vcl/exceptions.h"
#include "ripper/acm_format_chooser.h"
#include "ripper/config_dialog.h"
#include "ripper/copy_dialog.h"
#include "ripper/isrc_dialog.h"
#include "ripper/track_lines.h"

namespace {

// Design widths in pixels, in the order of HeaderTexts; BuildControls widens a column whose
// caption does not fit and takes the difference from the title column.
constexpr int HeaderWidths[TrackColumnCount] = {59, 276, 69, 68, 65, 83, 72, 33};
constexpr const char* HeaderTexts[TrackColumnCount] = {"Track",    "Title",          "Starttime",    "Playtime",
                                                       "Filesize", "Copyprotection", "Pre-Emphasis", "ISRC"};
// The trigger pulls 0.2 s of CD audio (44100 Hz, 16-bit stereo) at a time.
constexpr int CopyBufferBytes = 35280;
// The status poll's interval, and the delay before the first device is chosen.
constexpr int PollIntervalMs = 500;
constexpr int FirstDeviceDelayMs = 1000;
constexpr TColor Olive = clOlive;
// Brush of a selected line; ListBoxDrawItem sets white text against it.
constexpr TColor SelectedBrush = 0x6A240A;

// The two pictures of the list, 16 x 16 on olive (left out when drawn): a note for an
// audio track, a page of data for a data track.
QImage TrackBitmap(bool Audio) {
  // The image has no alpha, so transparency comes only from the olive key colour given to
  // DrawTransparent; every pixel left unpainted must stay exactly olive.
  QImage Image(16, 16, QImage::Format_RGB32);
  Image.fill(ColorToQColor(Olive));
  QPainter P(&Image);
  // Antialiased edges would blend into olive, would not match the key colour, and would show as a
  // fringe.
  P.setRenderHint(QPainter::Antialiasing, false);
  if (Audio) {
    P.setPen(QColor(0, 0, 128));
    P.setBrush(QColor(0, 0, 128));
    // Two note heads with stems at x 6 and x 13, joined at the top by a beam two pixels thick.
    P.drawEllipse(2, 10, 5, 4);
    P.drawEllipse(9, 8, 5, 4);
    P.drawLine(6, 11, 6, 2);
    P.drawLine(13, 9, 13, 1);
    P.drawLine(6, 2, 13, 1);
    P.drawLine(6, 3, 13, 2);
  } else {
    P.setPen(QColor(64, 64, 64));
    P.setBrush(QColor(255, 255, 255));
    P.drawRect(3, 1, 10, 13);
    P.setPen(QColor(0, 0, 128));
    // Y takes 4, 6, 8 and 10: four text lines across the page.
    for (int Y = 4; Y <= 11; Y += 2) P.drawLine(5, Y, 11, Y);
  }
  return Image;
}

std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Parts;
  std::size_t From = 0;
  for (;;) {
    const std::size_t Tab = Line.find('\t', From);
    Parts.push_back(Line.substr(From, Tab == std::string::npos ? std::string::npos : Tab - From));
    if (Tab == std::string::npos) return Parts;
    From = Tab + 1;
  }
}

// PCM at 44100 Hz, 16-bit, stereo, as the raw bytes of the struct. It is the default format and
// the replacement for a stored format too short to hold the struct.
std::vector<BYTE> CdFormat() {
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 2, 44100);
  const BYTE* Bytes = reinterpret_cast<const BYTE*>(&F);
  return std::vector<BYTE>(Bytes, Bytes + sizeof F);
}

}  // namespace

// FormCreate runs last because it writes into DevCombo, StatusBar and the timers that
// BuildControls makes.
TCDMainForm::TCDMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "CDMainForm", "Trackpull", TBorderStyle::bsSizeable, TFormStyle::fsNormal, 800, 466);
  BuildControls();
  BuildMenu();
  OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
  FormCreate();
}

void TCDMainForm::BuildControls() {
  // Without the CD library (its loader has told the user) the window lists no drive.
  if (LoadCddaLibrary()) CDReader = Make<TMMCDReader>(this, "CDReader");
  ACMConverter = Make<TMMACMConverter>(this, "ACMConverter");
  // Without the reader the converter has no input; the trigger and wave file are still built and
  // linked, so the getters never return null for them.
  if (CDReader != nullptr) ACMConverter->SetInput(CDReader);
  Trigger = Make<TMMTrigger>(this, "Trigger");
  Trigger->SetBufferSize(CopyBufferBytes);
  Trigger->SetInput(ACMConverter);
  Trigger->OnError = [this](TObject*) { TriggerError(); };
  Trigger->OnStart = [this](TObject*) { TriggerStart(); };
  Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  Trigger->OnClose = [this](TObject*) { TriggerClose(); };
  WaveFile = Make<TMMWaveFile>(this, "WaveFile");
  // The copy creates the output files, so the wave need not exist beforehand.
  WaveFile->GetWave()->SetFileMustExist(false);
  WaveFile->SetInput(Trigger);
  WaveFile->OnClose = [this](TObject*) { WaveFileClose(); };
  ACM = Make<TMMACM>(this, "ACM");

  SaveDlg = Make<TSaveDialog>(this, "SaveDlg");
  SaveDlg->SetDefaultExt("wav");
  SaveDlg->SetFileName("Track");
  SaveDlg->SetFilter("Wave-Files (*.wav)|*.wav|All Files (*.*)|*.*");
  // FormCreate turns both timers on only after at least one device is listed.
  Timer1 = MakeTimer(this, "Timer1", PollIntervalMs, [this](TObject*) { Timer1Timer(); });
  Timer2 = MakeTimer(this, "Timer2", FirstDeviceDelayMs, [this](TObject*) { Timer2Timer(); });

  ToolBar1 = Place<TPanel>(this, this, "ToolBar1", 0, 0, 800, 66);
  ToolBar1->SetAlign(TAlign::alTop);
  ToolBar1->SetBevelOuter(TBevelCut::bvNone);
  struct TToolButton {
    // A reference to the form's member, so the loop stores each placed button in its own field.
    TButton*& Button;
    const char* Name;
    const char* Caption;
    void (TCDMainForm::*Handler)();
  };
  const TToolButton Buttons[] = {{btnPlay, "btnPlay", "Play", &TCDMainForm::PlayClick},
                                 {btnPrev, "btnPrev", "Prev", &TCDMainForm::PrevClick},
                                 {btnNext, "btnNext", "Next", &TCDMainForm::NextClick},
                                 {btnStop, "btnStop", "Stop", &TCDMainForm::StopClick},
                                 {btnEject, "btnEject", "Eject", &TCDMainForm::EjectClick},
                                 {CopyBtn, "CopyBtn", "Copy", &TCDMainForm::CopyClick}};
  int Left = 6;
  for (const TToolButton& B : Buttons) {
    B.Button = PlaceButton(this, ToolBar1, B.Name, B.Caption, Left, 5, 58, 26, B.Handler);
    // Eject gets 70, which leaves a gap before Copy: the lefts are 6, 66, 126, 186, 246 and 316.
    Left += B.Button == btnEject ? 70 : 60;
  }
  // The poll (Timer1Timer) sets these from the drive's state.
  btnStop->SetEnabled(false);
  CopyBtn->SetEnabled(false);
  CopyBtn->SetHint("Digital copy of the selected tracks to the PC");
  PlaceCaptioned<TLabel>(this, ToolBar1, "Label1", "&Device:", 440, 10, 50, 16);
  DevCombo = Place<TComboBox>(this, ToolBar1, "DevCombo", 494, 6, 300, 24);
  DevCombo->SetStyle(TComboBoxStyle::csDropDownList);
  DevCombo->SetDropDownCount(6);
  DevCombo->OnChange = [this](TObject*) { DevComboChange(); };
  PlaceCaptioned<TLabel>(this, ToolBar1, "Label2", "&Speed:", 640, 42, 50, 16);
  SpeedCombo = Place<TComboBox>(this, ToolBar1, "SpeedCombo", 694, 38, 100, 24);
  SpeedCombo->SetStyle(TComboBoxStyle::csDropDownList);
  SpeedCombo->SetDropDownCount(6);
  SpeedCombo->OnChange = [this](TObject*) { SpeedComboChange(); };
  PlaceCaptioned<TLabel>(this, ToolBar1, "Label3", "Disc title:", 6, 42, 60, 16);
  editTitle = Place<TEdit>(this, ToolBar1, "editTitle", 70, 38, 560, 22);
  editTitle->SetReadOnly(true);

  StatusBar = Place<TStatusBar>(this, this, "StatusBar", 0, 446, 800, 20);
  StatusBar->SetAlign(TAlign::alBottom);
  // Panel 0 holds the disc status, panel 1 the play time and panel 2 the track (130, 130 and 400
  // px).
  for (int I = 0; I < 3; ++I) StatusBar->AddPanel(I < 2 ? 130 : 400);
  StatusBar->SetPanelText(0, "no CD inserted");

  Panel1 = Place<TPanel>(this, this, "Panel1", 0, 66, 800, 380);
  Panel1->SetAlign(TAlign::alClient);
  Panel1->SetBevelOuter(TBevelCut::bvNone);
  Header = Place<THeaderControl>(this, Panel1, "Header", 0, 0, 800, 20);
  Header->SetAlign(TAlign::alTop);
  // Each caption fits its section in this font; the title gives up what the others need.
  int Widths[TrackColumnCount];
  int Extra = 0;
  for (int I = 0; I < TrackColumnCount; ++I) {
    // Example: if "Copyprotection" measures 80 px, then 80 + 14 = 94 > 83, so that column gets 94
    // and Extra grows by 11.
    Widths[I] = std::max(HeaderWidths[I], Header->Widget()->fontMetrics().horizontalAdvance(HeaderTexts[I]) + 14);
    Extra += Widths[I] - HeaderWidths[I];
  }
  // With the figures above the title drops to 276 - 11 = 265, but never below 120, so large fonts
  // can make the total exceed the design width.
  Widths[1] = std::max(Widths[1] - Extra, 120);
  for (int I = 0; I < TrackColumnCount; ++I) Header->AddSection(HeaderTexts[I], Widths[I]);
  // The list is redrawn so its cells follow the new section widths.
  Header->OnSized = [this](TObject*, int, int) { HeaderSized(); };

  ListBox = Place<TListBox>(this, Panel1, "ListBox", 0, 20, 800, 360);
  ListBox->SetAlign(TAlign::alClient);
  // Matches the 16 x 16 pictures.
  ListBox->SetItemHeight(16);
  // Play and copy act on every selected line, not only the focused one.
  ListBox->SetMultiSelect(true);
  // ListBoxDrawItem paints each line itself, column by column after the header.
  ListBox->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  ListBox->Font().SetColor(clNavy);
  ListBox->OnClick = [this](TObject*) { ListBoxClick(); };
  ListBox->OnDrawItem = [this](TControl*, int Index, const TRect& Rect, TOwnerDrawState State) {
    ListBoxDrawItem(Index, Rect, State);
  };
}

void TCDMainForm::BuildMenu() {
  MainMenu1 = Make<TMainMenu>(this, "MainMenu1");
  // Creates an item, wires Handler through the member pointer when one is given, and adds it under
  // Parent. It returns the item so the caller can keep it or give it a shortcut.
  auto Item = [this](TMenuItem* Parent, const char* Name, const char* Caption, void (TCDMainForm::*Handler)()) {
    auto* I = Make<TMenuItem>(this, Name);
    I->SetCaption(Caption);
    if (Handler != nullptr) I->OnClick = [this, Handler](TObject*) { (this->*Handler)(); };
    Parent->Add(I);
    return I;
  };
  TMenuItem* Tpl = Item(MainMenu1->Items(), "TPL1", "&TPL", nullptr);
  Item(Tpl, "ConfigDrive", "&Configure...", &TCDMainForm::ConfigDriveClick);
  Item(Tpl, "SelectWaveformat1", "&Select Waveformat...", &TCDMainForm::SelectWaveformat1Click);
  Item(Tpl, "N1", "-", nullptr);
  Item(Tpl, "miExit", "E&xit", &TCDMainForm::miExitClick)->SetShortCut("Alt+X");
  TMenuItem* Actions = Item(MainMenu1->Items(), "Actions1", "&Actions", nullptr);
  miCopyTracks = Item(Actions, "miCopyTracks", "&Copy Tracks", &TCDMainForm::CopyClick);
  Item(Actions, "SelectAll1", "Select &All", &TCDMainForm::SelectAll1Click);
  Item(Actions, "InvertSelection1", "&Invert Selection", &TCDMainForm::InvertSelection1Click);
  miReadISRC = Item(Actions, "ReadISRCCode1", "Read ISRC-Code", &TCDMainForm::ReadISRCCode1Click);
  // The poll enables these once the drive allows it.
  miCopyTracks->SetEnabled(false);
  miReadISRC->SetEnabled(false);
  SetMenu(MainMenu1);
}

void TCDMainForm::FormCreate() {
  // The pictures are made first, so the list can be drawn even when the reader is missing.
  audioBitmap_ = TrackBitmap(true);
  dataBitmap_ = TrackBitmap(false);
  if (CDReader == nullptr) return;
  // These defaults come from the reader's current state; LoadRipperSettings falls back on them for
  // values it does not find.
  defaults_.WaveFormat = CdFormat();
  defaults_.BlockCount = CDReader->GetBlockCount();
  defaults_.CopyMode = static_cast<std::int32_t>(CDReader->GetCopyMode());
  defaults_.IgnoreSpeed = CDReader->GetIgnoreSpeed();
  defaults_.UseCDText = useCDText_;
  for (int N = 0; N < CDReader->Devices().Count(); ++N)
    defaults_.DeviceTypes.push_back(static_cast<std::int32_t>(CDReader->Devices()[N].DeviceType));
  const TRipperSettings S = LoadRipperSettings(defaults_);
  // The device kinds loaded from settings replace those just read, and CurrentSettings writes them
  // back.
  defaults_.DeviceTypes = S.DeviceTypes;
  waveFormat_ = S.WaveFormat;
  // waveFormat_ holds the bytes this pointer points into.
  ACMConverter->SetWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(waveFormat_.data()));
  CDReader->SetBlockCount(S.BlockCount);
  useCDText_ = S.UseCDText;
  try {
    CDReader->SetCopyMode(static_cast<TMMCDCopyMode>(S.CopyMode));
    CDReader->SetIgnoreSpeed(S.IgnoreSpeed);
  } catch (const std::exception& Error) {
    // The CD library did not start: one report, and a window without drives.
    StatusBar->SetPanelText(0, Error.what());
    MessageDlg(Error.what(), TMsgDlgType::mtError, mbOK);
    return;
  }
  // With no device the combo stays empty and neither timer is turned on here.
  if (CDReader->Devices().Count() == 0) return;
  for (int N = 0; N < CDReader->Devices().Count(); ++N) {
    const TMMCDDeviceInfo& D = CDReader->Devices()[N];
    // A line reads like "<E:>  " followed by the device name.
    DevCombo->Items().Add(std::string("<") + D.DriveLetter + ":>  " + D.Name);
  }
  DevCombo->SetItemIndex(S.DeviceID);
  // Timer1 polls the drive every 500 ms; Timer2 fires after 1000 ms to choose the first device.
  Timer1->SetEnabled(true);
  Timer2->SetEnabled(true);
}

TRipperSettings TCDMainForm::CurrentSettings() const {
  // Starting from defaults_ keeps the fields not set below at their start values; the chosen
  // format is kept even without a reader.
  TRipperSettings S = defaults_;
  S.WaveFormat = waveFormat_;
  if (CDReader == nullptr) return S;
  // The reader can report a negative ID; 0 is stored instead, so the saved index can still select
  // a combo line on the next start.
  S.DeviceID = std::max(CDReader->GetDeviceID(), 0);
  S.BlockCount = CDReader->GetBlockCount();
  S.CopyMode = static_cast<std::int32_t>(CDReader->GetCopyMode());
  S.IgnoreSpeed = CDReader->GetIgnoreSpeed();
  S.UseCDText = useCDText_;
  const std::int32_t Id = CDReader->GetDeviceID();
  // Only the current device's entry is updated, and only when its ID is within the list, because
  // the reader knows only that device's kind.
  if (Id >= 0 && Id < static_cast<std::int32_t>(S.DeviceTypes.size()))
    S.DeviceTypes[static_cast<std::size_t>(Id)] = static_cast<std::int32_t>(CDReader->GetDeviceType());
  return S;
}

void TCDMainForm::FormCloseQuery(bool& CanClose) {
  // A copy reads from the device the close shuts: it ends first, as the copy dialog's own
  // close ends it.
  if (TCopyDlg* Dialog = copyDlg_.load(); Dialog != nullptr && !Dialog->CloseQuery()) {
    CanClose = false;
    return;
  }
  // When nothing runs, CanClose keeps the value it came with.
  if (!busy_) return;
  // Reading codes or probing speeds: the loop ends at its next step, then the window closes.
  closeRequested_ = true;
  CanClose = false;
}

void TCDMainForm::FormClose(TCloseAction& Action) {
  // The timers stop first, so no poll or device choice reaches the reader while it closes.
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  // A close that came past the close query (the program ending) waits for a drive read
  // still going, which it drops, before the device closes.
  drive_.Abandon();
  if (CDReader != nullptr) {
    try {
      CDReader->CloseDevice();
    } catch (const std::exception&) {
      // A device that fails to close is let go with the process; the settings are written
      // all the same, and a box would only hold up the close.
    }
    // This runs after CloseDevice even when the close threw, because the catch swallows the error.
    SaveRipperSettings(CurrentSettings());
  }
  Action = TCloseAction::caFree;
}

void TCDMainForm::BeforeDestruction() {
  // Also covers destruction that never passed through FormClose.
  drive_.Abandon();
  TForm::BeforeDestruction();
}

void TCDMainForm::ReportError(const std::string& Text) {
  // The poll is held while the modal box is open, so the ticks that fire meanwhile cannot raise
  // more boxes; it restarts only if it was running.
  const bool Polling = Timer1->GetEnabled();
  Timer1->SetEnabled(false);
  StatusBar->SetPanelText(0, Text);
  MessageDlg(Text, TMsgDlgType::mtError, mbOK);
  if (Polling) Timer1->SetEnabled(true);
}

void TCDMainForm::SpeedComboChange() {
  const int Index = SpeedCombo->GetItemIndex();
  // Ignored while the drive is read, for example while the probe fills this list.
  if (CDReader == nullptr || busy_ || Index < 0) return;
  // Each item's object holds its speed value, not its index.
  requestedSpeed_ = static_cast<std::int32_t>(SpeedCombo->Items().Objects(Index));
  CDReader->SetSpeed(requestedSpeed_);
}

std::int32_t TCDMainForm::CurrentTrackCount() const {
  // 0 when there is no reader.
  return CDReader == nullptr ? 0 : ClampTrackCount(CDReader->TrackCount());
}

bool TCDMainForm::GetEntry(int Index, CDDA_TOC_ENTRY& Entry) const {
  // False with no reader, a negative index or one past the track count; only otherwise does it ask
  // the reader's table.
  return CDReader != nullptr && Index >= 0 && Index < CurrentTrackCount() && CDReader->Tracks().GetTrack(Index, Entry);
}

void TCDMainForm::ResetTrackInfos() {
  // Called when the disc goes: the lines, CD-Text flag, title and every ISRC code are cleared, and
  // copy is disabled.
  ListBox->Items().Clear();
  cdTextValid_ = false;
  editTitle->SetText("");
  isrcCodes_.fill({});
  SetCopyEnabled(false);
}

void TCDMainForm::SetCopyEnabled(bool Value) {
  CopyBtn->SetEnabled(Value);
  miCopyTracks->SetEnabled(Value);
}

// Copy is offered only when there are lines and one has the focus.
void TCDMainForm::ListBoxClick() { SetCopyEnabled(ListBox->Items().Count() > 0 && ListBox->GetItemIndex() >= 0); }

void TCDMainForm::ListBoxDrawItem(int Index, const TRect& Rect, unsigned State) {
  TCanvas* Canvas = ListBox->GetCanvas();
  if (Canvas == nullptr) return;
  CDDA_TOC_ENTRY Entry{};
  // A line with no table entry is drawn with the audio picture.
  const bool Audio = !GetEntry(Index, Entry) || Entry.Kind == CDDA_TRACK_AUDIO;
  const bool Selected = (State & odSelected) != 0;
  Canvas->SetBrushColor(Selected ? SelectedBrush : clWhite);
  Canvas->SetFontColor(Selected ? clWhite : clNavy);
  Canvas->FillRect(Rect);
  const QImage& Bitmap = Audio ? audioBitmap_ : dataBitmap_;
  // The picture keeps a white ground, so it shows on a selected line too.
  Canvas->SetBrushColor(clWhite);
  // A white strip as wide as the picture (16 px) goes under it.
  Canvas->FillRect(TRect{Rect.Left, Rect.Top, Rect.Left + Bitmap.width(), Rect.Bottom});
  // The line's brush comes back so the text cells are filled in the line's colour.
  Canvas->SetBrushColor(Selected ? SelectedBrush : clWhite);
  Canvas->DrawTransparent(Rect.Left, Rect.Top, Bitmap, Olive);
  const std::vector<std::string> Columns = SplitTabs(ListBox->Items().Strings(Index));
  // The text starts after the picture.
  int Left = Rect.Left + Bitmap.width();
  // Drawing stops at whichever runs out first, the tab fields or the sections, so extra fields are
  // never drawn.
  for (int I = 0; I < static_cast<int>(Columns.size()) && I < Header->SectionCount(); ++I) {
    int Right = Left + Header->SectionWidth(I);
    // Section 0 includes the picture: with 59 px the picture takes 0 to 16 and the text 16 to 59.
    if (I == 0) Right -= Bitmap.width();
    // The last column has the rest of the line, so a whole code shows.
    if (I == Header->SectionCount() - 1) Right = std::max(Right, Rect.Right);
    Canvas->TextRect(TRect{Left, Rect.Top, Right, Rect.Bottom}, Left + 2, Rect.Top + 1, Columns[static_cast<std::size_t>(I)]);
    Left = Right;
  }
}

void TCDMainForm::HeaderSized() { ListBox->Invalidate(); }

void TCDMainForm::SelectAll1Click() {
  for (int I = 0; I < ListBox->Items().Count(); ++I) ListBox->SetSelected(I, true);
}

void TCDMainForm::InvertSelection1Click() {
  for (int I = 0; I < ListBox->Items().Count(); ++I) ListBox->SetSelected(I, !ListBox->GetSelected(I));
}

void TCDMainForm::ConfigDriveClick() {
  // The dialog works on the reader, so it is refused while a drive read runs.
  if (CDReader == nullptr || busy_) return;
  TComponentPtr<TConfigDlg> Dialog(new TConfigDlg(this, this));
  Dialog->ShowModal();
}

void TCDMainForm::SelectWaveformat1Click() {
  // A stored format shorter than the struct is replaced by the CD default before it is given as
  // the starting point, so the chooser never reads past the buffer.
  if (waveFormat_.size() < sizeof(WAVEFORMATEX)) waveFormat_ = CdFormat();
  // A cancel, or a missing manager, leaves the format and the converter unchanged.
  if (!ACM->ChooseFormat(reinterpret_cast<const WAVEFORMATEX*>(waveFormat_.data()), "")) return;
  // The chosen record comes back with its extra bytes, so formats longer than the struct are kept
  // whole.
  waveFormat_ = ACM->ChosenFormat();
  ACMConverter->SetWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(waveFormat_.data()));
}

// Close passes through FormCloseQuery, so a running copy or drive read can hold it off.
void TCDMainForm::miExitClick() { Close(); }
