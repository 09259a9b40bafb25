#include "plugin/vivifier_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/forms/application.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "plugin/effect_engine.h"
#include "plugin/preset_file.h"
#include "plugin/presets_dialog.h"
#include "plugin/window_snap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTrackX0 = 13;
constexpr int kTrackX1 = 260;
constexpr int kFirstTrackY = 22;
constexpr int kTrackSpacing = 19;
constexpr int kTrackHeight = 11;
constexpr std::size_t kMaxSkinPath = 512;
constexpr TShiftState kButtons = ssLeft | ssRight | ssMiddle;

// Hands the host window's moves and size changes (from the host's widget) and its coming
// onto the screen (from the host's window) to the plug-in window, and always lets them go on
// to the host.
class HostFollower : public QObject {
 public:
  HostFollower(TVivifierWindow* Window, QObject* Parent) : QObject(Parent), window_(Window) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show) window_->HostShowing();
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) window_->HostMoved();
    if (Event->type() == QEvent::Expose) window_->HostExposed();
    return QObject::eventFilter(Watched, Event);
  }

 private:
  TVivifierWindow* window_;
};

// Copies Source into Folder under its own name through a temporary file. Nothing is
// copied over the file itself or over the plug-in's own files.
void CopySkinInto(const std::string& Source, const std::string& Folder) {
  if (Folder.empty()) return;
  const fs::path from(Source);
  const fs::path name = from.filename();
  if (name == PresetStore::kFileName || name == "vivifier.htm" || name == kBaseSkinName) return;
  const fs::path to = fs::path(Folder) / name;
  std::error_code error;
  if (fs::exists(to, error) && fs::equivalent(from, to, error)) return;
  const fs::path temporary = fs::path(Folder) / ("." + name.string() + ".part");
  if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error)) {
    fs::remove(temporary, error);
    return;
  }
  fs::rename(temporary, to, error);
  if (error) fs::remove(temporary, error);
}

}  // namespace

TVivifierWindow::TVivifierWindow(TComponent* AOwner, EffectEngine& Engine, PresetStore& Presets,
                                 TPluginSettings& Settings, QWidget* Host, std::string LibraryFolder)
    : TForm(AOwner),
      engine_(Engine),
      store_(Presets),
      settings_(Settings),
      host_(Host),
      libraryFolder_(std::move(LibraryFolder)) {
  SetName("VivifierWindow");
  SetVisible(false);
  SetBorderStyle(TBorderStyle::bsNone);
  SetCaption(kCaption);
  // The forms layer keeps a form's caption to itself so far; the window system gets it here.
  Widget()->setWindowTitle(QString::fromUtf8(kCaption));
  SetBounds(0, 0, kSkinWindowWidth, kSkinWindowHeight);
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  Widget()->setAttribute(Qt::WA_OpaquePaintEvent);
  Widget()->setFixedSize(kSkinWindowWidth, kSkinWindowHeight);
  OnPaint = [this](TObject*) {
    if (TCanvas* canvas = GetCanvas()) canvas->Draw(0, 0, back_);
  };

  SetupSliders();
  BuildMenu();
  SetupSkin();

  timer_ = new TTimer(this);
  timer_->SetInterval(kVolumeTimerMs);
  timer_->OnTimer = [this](TObject*) {
    UpdateVolumeDisplay();
    if (dirty_) SaveNow();
  };

  hostPlaced_ = new TTimer(this);
  hostPlaced_->SetEnabled(false);
  hostPlaced_->SetInterval(kHostPlacedMs);
  hostPlaced_->OnTimer = [this](TObject*) {
    hostPlaced_->SetEnabled(false);
    hostAsked_.reset();
  };

  store_.OnSlidersToPreset = [this] { Command(cmdSlidersToPreset); };
  // The dialog's Load reaches the window as a posted command, after the click returned.
  store_.OnPresetLoaded = [this] {
    QMetaObject::invokeMethod(Widget(), [this] { Command(cmdPresetLoaded); }, Qt::QueuedConnection);
  };
  OpenPresets();

  if (host_) {
    hostFilter_ = new HostFollower(this, Widget());
    host_->installEventFilter(hostFilter_);
  }
}

void TVivifierWindow::BeforeDestruction() {
  if (host_ && hostFilter_) {
    host_->removeEventFilter(hostFilter_);
    if (QWindow* hostWindow = host_->windowHandle()) hostWindow->removeEventFilter(hostFilter_);
  }
  store_.OnSlidersToPreset = nullptr;
  store_.OnPresetLoaded = nullptr;
  TForm::BeforeDestruction();
}

void TVivifierWindow::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == presets_) presets_ = nullptr;
}

void TVivifierWindow::Place() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    desktop_ = TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }
  windowPos_ = TPoint{settings_.WindowX, settings_.WindowY};
  if (host_) {
    // The window belongs to the host, a tool window of it, and stays in front of it. The
    // window system learns so when the window first shows, and the host, still being made,
    // may have no window of its own yet.
    Widget()->setWindowFlag(Qt::Tool);
    host_->winId();
    Widget()->winId();
    QWindow* hostWindow = host_->windowHandle();
    Widget()->windowHandle()->setTransientParent(hostWindow);
    hostWindow->installEventFilter(hostFilter_);
    // A host still being made (the plug-in starts while the host's window opens) comes onto
    // the screen first: a window system keeps a window in front of its owner only once it
    // knows the owner, and the host's frame, which the window is placed against, is known
    // only once a window manager has framed the host.
    if (!hostWindow->isExposed()) {
      showWithHost_ = true;
      if (host_->isVisible()) HostShowing();
      return;
    }
  }
  ShowPlaced();
}

void TVivifierWindow::PlaceAsStored() {
  windowPos_ = TPoint{settings_.WindowX, settings_.WindowY};
  // With no place of its own yet, or one off the desktop, the window opens beside the host,
  // where the host does not cover it.
  if (settings_.FirstRun || !LiesOn(desktop_, WindowRect()))
    if (const std::optional<TPoint> beside = BesideHost()) windowPos_ = *beside;
  KeepOnDesktop();
  MoveTo(windowPos_);
}

void TVivifierWindow::ShowPlaced() {
  PlaceAsStored();
  if (settings_.WindowState == kWindowMinimised) {
    SetVisible(true);
    SetWindowState(TWindowState::wsMinimized);
  } else {
    // Settled before it shows: it maps once, where it stays.
    SettleInPlace();
    SetVisible(true);
    Redraw();
  }
  HostArrived();
}

void TVivifierWindow::HostShowing() {
  // Only the showing the window waits for starts the host's coming in; a host shown again
  // later (restored, say) is followed as before.
  if (!showWithHost_) return;
  // Before the host maps, its frame's place is the one it asked for (no frame is known yet).
  const QRect frame = host_->frameGeometry();
  hostAsked_ = TPoint{frame.x(), frame.y()};
}

void TVivifierWindow::HostExposed() {
  if (host_ && host_->windowHandle() && host_->windowHandle()->isExposed() && std::exchange(showWithHost_, false))
    ShowPlaced();
}

void TVivifierWindow::HostArrived() {
  if (!hostAsked_ || !host_ || !host_->windowHandle() || !host_->windowHandle()->isExposed()) return;
  const std::optional<TRect> host = HostRect();
  hostPlaced_->SetEnabled(false);
  if (host && host->Left == hostAsked_->X && host->Top == hostAsked_->Y) {
    hostAsked_.reset();
    return;
  }
  // A window manager may put the host elsewhere than it asked (a placement rule, a panel, a
  // tiling manager): the host is placed once it has stood still on the screen for a while,
  // and the moves after that are the user's.
  hostPlaced_->SetEnabled(true);
}

void TVivifierWindow::Config() {
  SetVisible(true);
  if (IsMinimised()) SetWindowState(TWindowState::wsNormal);
  KeepOnDesktop();
  SettleInPlace();
  ShowAbout();
}

std::optional<TPoint> TVivifierWindow::BesideHost() const {
  const std::optional<TRect> host = HostRect();
  if (!host) return std::nullopt;
  // Right of the host, left of it, below it, above it: the first that lies on the desktop,
  // against the host's edge so that the window docks there.
  const QSize size = FrameSize();
  const TPoint places[] = {{host->Right, host->Top},
                           {host->Left - size.width(), host->Top},
                           {host->Left, host->Bottom},
                           {host->Left, host->Top - size.height()}};
  for (const TPoint& P : places)
    if (LiesOn(desktop_, TRect{P.X, P.Y, P.X + size.width(), P.Y + size.height()})) return P;
  return std::nullopt;
}

void TVivifierWindow::KeepOnDesktop() {
  if (!LiesOn(desktop_, WindowRect())) windowPos_ = TPoint{0, 0};
}

void TVivifierWindow::SettleInPlace() {
  mouse_ = press_ = TPoint{};
  Snap();
  Redraw();
}

void TVivifierWindow::SaveNow() {
  for (std::size_t i = 1; i < sliders_.size(); ++i) settings_.Sliders[i] = sliders_[i].GetValue();
  settings_.Sliders[0] = VolumeToSlider(engine_.GetVolume());
  settings_.Boosted = engine_.GetBoosted();
  settings_.WindowX = windowPos_.X;
  settings_.WindowY = windowPos_.Y;
  settings_.WindowState = !GetVisible() ? kWindowHidden : IsMinimised() ? kWindowMinimised : kWindowShown;
  SaveSettings(settings_, engine_.GetVolume());
  dirty_ = false;
}

void TVivifierWindow::SetupSliders() {
  for (std::size_t i = 0; i < sliders_.size(); ++i) {
    SkinSlider& s = sliders_[i];
    const int y0 = kFirstTrackY + kTrackSpacing * static_cast<int>(i);
    s.SetGeometry(kTrackX0, y0, kTrackX1, y0 + kTrackHeight);
    s.SetRange(0, 100);
    // Harm Bass, Drum Bass, Harm Treble and Ambience are off at their minimum.
    s.SetMinImage(i == 1 || i == 3 || i == 6 || i == 8 ? 0 : 1);
    s.SetValue(settings_.Sliders[i]);
  }
  markerPos_ = sliders_[0].GetPos();
  ApplySliders();
}

void TVivifierWindow::ApplySliders() {
  TParameterValues values{};
  for (std::size_t i = 0; i < sliders_.size(); ++i) values[i] = sliders_[i].GetValue();
  ::ApplySliders(engine_, values);
  lastVolumePos_ = -1;
  Redraw();
}

void TVivifierWindow::ApplyValues(const TParameterValues& Values) {
  for (std::size_t i = 0; i < sliders_.size(); ++i) sliders_[i].SetValue(Values[i]);
  markerPos_ = sliders_[0].GetPos();
  dirty_ = true;
  ApplySliders();
}

bool TVivifierWindow::SliderHit(int X, int Y) {
  if (activeSlider_ != -1) activeSlider_ = 0;
  for (std::size_t i = 0; i < sliders_.size(); ++i) {
    SkinSlider& s = sliders_[i];
    if (!s.HitTest(X, Y)) continue;
    if (i == 0) markerPos_ = s.GetPos();
    ::ApplySlider(engine_, static_cast<int>(i), s.GetValue());
    activeSlider_ = static_cast<std::int32_t>(i) + 1;
    dirty_ = true;
    Redraw();
    return true;
  }
  return false;
}

void TVivifierWindow::Redraw() {
  if (!GetVisible() || IsMinimised()) return;
  TFaceState face;
  for (std::size_t i = 0; i < sliders_.size(); ++i)
    face.Knobs[i] = TKnobLook{sliders_[i].GetPos(), sliders_[i].GetTop(), sliders_[i].ImageIndex()};
  face.ActiveSlider = activeSlider_;
  face.MarkerPos = markerPos_;
  face.Power = engine_.GetPower();
  face.Boosted = engine_.GetBoosted();
  back_ = ComposeFace(skin_, face);
  Invalidate();
}

void TVivifierWindow::Snap() {
  TSnapRequest request;
  request.Desktop = desktop_;
  request.Host = HostRect();
  request.Window = windowPos_;
  request.Mouse = mouse_;
  request.Press = press_;
  const QSize size = FrameSize();
  request.Width = size.width();
  request.Height = size.height();
  const TSnapResult result = SnapWindow(request);
  docked_ = result.Docked;
  if (docked_) {
    dx_ = result.Dx;
    dy_ = result.Dy;
  }
  MoveTo(result.Position);
}

void TVivifierWindow::HostMoved() {
  if (hostAsked_) {
    // The host is still coming onto the screen: a window manager frames it and puts it in
    // place in steps, each reported as a move, so the window is placed again from its stored
    // place against each, until the host stands where it asked to be or stands still where
    // the window manager put it. Followed from the
    // first step, it would end a frame's width and height away from where it was closed.
    if (!showWithHost_ && GetVisible() && !IsMinimised()) {
      PlaceAsStored();
      SettleInPlace();
    }
    HostArrived();
    return;
  }
  if (!docked_) return;
  if (const std::optional<TRect> host = HostRect()) MoveTo(FollowHost(*host, dx_, dy_));
}

void TVivifierWindow::UpdateVolumeDisplay() {
  if (activeSlider_ == 1) return;
  const std::int32_t p = DbToSlider(GainToDb(engine_.GetGainProduct()));
  if (p == lastVolumePos_) return;
  sliders_[0].SetValue(p);
  lastVolumePos_ = p;
  Redraw();
}

void TVivifierWindow::ToggleMinimize() {
  if (IsMinimised()) {
    SetWindowState(TWindowState::wsNormal);
    KeepOnDesktop();
    SettleInPlace();
  } else {
    SaveNow();
    SetWindowState(TWindowState::wsMinimized);
    MoveTo(windowPos_);
    docked_ = false;
  }
}

void TVivifierWindow::BuildMenu() {
  menu_ = new TPopupMenu(this);
  menu_->SetName("VivifierMenu");
  const std::pair<int, const char*> items[] = {
      {cmdBaseSkin, "Base Skin"}, {cmdSkinBrowser, "Skin Browser"}, {cmdMinimize, "Minimize"}, {cmdHide, "Hide Vivifier"}};
  for (const auto& [id, caption] : items) {
    auto* item = new TMenuItem(this);
    item->SetCaption(caption);
    item->OnClick = [this, id = id](TObject*) { Command(id); };
    menu_->Items()->Add(item);
    if (id == cmdMinimize) minimizeItem_ = item;
  }
}

void TVivifierWindow::ShowMenu() {
  if (IsMinimised()) {
    minimizeItem_->SetCaption("Restore");
    press_ = TPoint{};
  } else {
    minimizeItem_->SetCaption("Minimize");
  }
  menu_->Popup(windowPos_.X + press_.X, windowPos_.Y + press_.Y);
}

void TVivifierWindow::SetupSkin() {
  baseSkin_ = LoadSkinImage(ShippedFolder() + kBaseSkinName);
  skin_ = baseSkin_;
  back_ = ComposeFace(skin_, TFaceState{});
  if (!settings_.SkinFile.empty() && !LoadSkinFile(settings_.SkinFile)) settings_.SkinFile.clear();
}

bool TVivifierWindow::LoadSkinFile(const std::string& Path) {
  if (Path.empty() || Path.size() > kMaxSkinPath) return false;
  QImage image = LoadSkinImage(Path);
  if (image.isNull()) return false;
  skin_ = std::move(image);
  settings_.SkinFile = Path;
  dirty_ = true;
  Redraw();
  return true;
}

void TVivifierWindow::BrowseSkin() {
  TFileDialogRequest request;
  request.Kind = TFileDialogKind::fdOpen;
  request.Title = "Open skin for Vivifier 0.17";
  request.InitialDir = store_.GetFolder();
  request.Filters = {TFilterEntry{"Bitmap Files", {"*.bmp"}}};
  request.FileMustExist = true;
  const std::optional<TFileDialogAnswer> answer = DialogService().RunFileDialog(request);
  if (!answer || answer->Files.empty()) return;
  const std::string& file = answer->Files.front();
  // Only a file that works as a skin is kept beside the plug-in.
  if (LoadSkinFile(file)) CopySkinInto(file, store_.GetFolder());
}

void TVivifierWindow::UseBaseSkin() {
  skin_ = baseSkin_;
  settings_.SkinFile.clear();
  dirty_ = true;
  Redraw();
}

void TVivifierWindow::ShowAbout() {
  const std::string text =
      "Vivifier 0.17\n\n"
      "Harmonic bass, drum bass, treble exciter and ambience, with a look-ahead limiter.\n\n"
      "Press OK to read the Vivifier help page.";
  if (MessageBox(GetHandle(), text, kCaption, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
    ShellExecute(GetHandle(), "open", HelpFile(), "", "", SW_SHOWNORMAL);
}

void TVivifierWindow::Command(int Id) {
  switch (Id) {
    case cmdPresetLoaded: ApplyValues(store_.GetSelectedPreset().Values); break;
    case cmdSlidersToPreset: {
      TParameterValues values{};
      for (std::size_t i = 0; i < sliders_.size(); ++i) values[i] = sliders_[i].GetValue();
      store_.CurrentValues = SlidersToPreset(values, engine_.GetVolume());
      break;
    }
    case cmdBaseSkin: UseBaseSkin(); break;
    case cmdSkinBrowser:
      BrowseSkin();
      SaveNow();
      break;
    case cmdMinimize:
    case cmdCancel: ToggleMinimize(); break;
    case cmdHide: SetVisible(false); break;
    default: break;
  }
}

void TVivifierWindow::OpenPresets() {
  store_.OpenPresets(libraryFolder_);
  if (!presets_) {
    presets_ = new TPresetsDialog(this, store_);
    presets_->FreeNotification(this);
    presets_->SetVisible(false);
  }
  // At the window's corner plus 30, moved just enough to show whole on the desktop with its
  // frame: its own once a window manager framed it, before that the one the host was given.
  QSize frame = presets_->Widget()->frameGeometry().size() - presets_->Widget()->size();
  if (frame.isNull() && host_) frame = host_->frameGeometry().size() - host_->size();
  const TPoint corner{windowPos_.X + 30, windowPos_.Y + 30};
  const TPoint at = MovedOnto(desktop_, TRect{corner.X, corner.Y, corner.X + presets_->GetWidth() + frame.width(),
                                              corner.Y + presets_->GetHeight() + frame.height()});
  presets_->SetBounds(at.X, at.Y, presets_->GetWidth(), presets_->GetHeight());
  presets_->Refill();
}

void TVivifierWindow::ShowPresets() {
  OpenPresets();
  presets_->Show();
}

void TVivifierWindow::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  mouse_ = press_ = TPoint{X, Y};
  // The user has the window now: the host's moves are followed from here, whether or not
  // the host ever stood where it asked to be (a window manager may place it elsewhere).
  hostAsked_.reset();
  if ((Shift & kButtons) == ssLeft) {
    dragging_ = true;
    // A press that sets no slider moves the window.
    windowDrag_ = !SliderHit(X, Y);
  }
  if (Y < 13) {
    ClickTitleBar(X);
  } else if (Button == TMouseButton::mbLeft && Y > 208 && Y < 223) {
    ClickButtonRow(X);
  }
}

void TVivifierWindow::ClickTitleBar(int X) {
  if (X < 13) {
    windowDrag_ = false;
    press_ = TPoint{13, 13};
    ShowMenu();
  } else if (X > 262) {
    windowDrag_ = false;
    SetVisible(false);
  } else if (X >= 252) {
    windowDrag_ = false;
    ToggleMinimize();
  }
}

void TVivifierWindow::ClickButtonRow(int X) {
  if (X >= 14 && X <= 59) {
    windowDrag_ = false;
    engine_.SetPower(!engine_.GetPower());
    UpdateVolumeDisplay();
    Redraw();
  } else if (X > 63 && X < 110) {
    windowDrag_ = false;
    engine_.SetBoosted(!engine_.GetBoosted());
    dirty_ = true;
    Redraw();
  } else if (X >= 115 && X <= 160) {
    windowDrag_ = false;
    ShowPresets();
  } else if (X >= 166 && X <= 211) {
    windowDrag_ = false;
    const std::string help = HelpFile();
    if (ShellExecute(GetHandle(), "open", help, "", "", SW_SHOWNORMAL) <= 32)
      MessageBox(GetHandle(), "Can't open the help file : \n" + help + "\nPlease reinstall the program.", "Error",
                 MB_OK | MB_ICONERROR);
  } else if (X > 215 && X < 262) {
    windowDrag_ = false;
    ShowAbout();
  }
}

void TVivifierWindow::UserMouseMove(TShiftState Shift, int X, int Y) {
  if ((Shift & kButtons) != ssLeft || !dragging_) return;
  mouse_ = TPoint{X, Y};
  if (windowDrag_) {
    Snap();
  } else {
    // The value follows the mouse along the row where the press happened.
    SliderHit(X, press_.Y);
  }
  if (activeSlider_ == 0) {
    Redraw();
    activeSlider_ = -1;
  }
}

void TVivifierWindow::UserMouseUp(TMouseButton Button, TShiftState, int, int) {
  if (Button != TMouseButton::mbLeft) return;
  dragging_ = false;
  activeSlider_ = 0;
  lastVolumePos_ = -1;
  Redraw();
  if (dirty_) SaveNow();
}

void TVivifierWindow::UserDblClick() { ToggleMinimize(); }

bool TVivifierWindow::WidgetEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Move:
      // A move reported late must not pull a window being dragged back to where it was.
      if (!dragging_ && GetVisible() && !IsMinimised()) {
        windowPos_ = TPoint{Widget()->x(), Widget()->y()};
        if (FrameSize() != placedSize_) FrameChanged();
      }
      return false;
    case QEvent::ContextMenu:
      ShowMenu();
      return true;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        Command(cmdCancel);
        return true;
      }
      break;
    case QEvent::WindowActivate:
      Redraw();
      break;
    default:
      break;
  }
  return TForm::WidgetEvent(Event);
}

void TVivifierWindow::MoveTo(TPoint Position) {
  // The target is kept at once: a window system may report the move later, or not at all.
  windowPos_ = Position;
  SetBounds(Position.X, Position.Y, kSkinWindowWidth, kSkinWindowHeight);
}

std::string TVivifierWindow::ShippedFolder() const {
  if (libraryFolder_.empty()) return {};
  return (fs::path(libraryFolder_) / "Vivifier" / "017").string() + "/";
}

bool TVivifierWindow::IsMinimised() const { return GetWindowState() == TWindowState::wsMinimized; }

std::optional<TRect> TVivifierWindow::HostRect() const {
  if (!host_) return std::nullopt;
  const QRect g = host_->frameGeometry();
  return TRect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

QSize TVivifierWindow::FrameSize() const { return Widget()->frameGeometry().size(); }

TRect TVivifierWindow::WindowRect() const {
  const QSize size = FrameSize();
  return TRect{windowPos_.X, windowPos_.Y, windowPos_.X + size.width(), windowPos_.Y + size.height()};
}

void TVivifierWindow::FrameChanged() {
  placedSize_ = FrameSize();
  // A window manager frames the window some time after it shows (a user may have it
  // decorated), larger than it was placed: moved just enough to lie whole on the desktop
  // again, and settled with its new size, as after any change of its size.
  windowPos_ = MovedOnto(desktop_, WindowRect());
  SettleInPlace();
}
