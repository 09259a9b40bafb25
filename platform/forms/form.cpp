#include "platform/forms/form.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMargins>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/menus.h"

#include <QMenuBar>
#include "platform/vcl/exceptions.h"

namespace {

// With KeyPreview the form sees every key of its window before the focused control.
class KeyPreviewFilter : public QObject {
 public:
  explicit KeyPreviewFilter(TForm* Form) : form_(Form) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(Watched);
    if (!widget || widget->window() != form_->Widget()) return false;
    auto* ke = static_cast<QKeyEvent*>(Event);
    const QString text = ke->text();
    if (text.size() == 1 && text.at(0).unicode() < 128)
      return !form_->UserKeyPress(static_cast<char>(text.at(0).unicode()));
    return false;
  }

 private:
  TForm* form_;
};

// Whether Form is Other or belongs to it, through its owner windows.
bool OwnedBy(const TForm* Form, const TForm* Other) {
  for (const TForm* F = Form; F; F = F->GetOwnerWindow())
    if (F == Other) return true;
  return false;
}

// How far a window's frame reaches beyond its client area on each side (nothing before a
// window manager framed it).
QMargins FrameMargins(const QWidget* W) {
  const QRect g = W->geometry(), f = W->frameGeometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Puts W's frame (W itself where it has none) with its top-left corner at At. A window the
// window system has already made is placed through its window as well while its frame is
// not known yet (a window manager frames a window some time after it maps): moved alone, it
// would land with its client area at At and its frame a title bar's height above. Once
// framed, the widget's move places the frame; asking the window again for a frame's place
// where it already stands leaves Qt (under openbox) taking the frame's corner for the client
// area's, so the window's place would read a frame's offset off.
void MoveFrameTo(QWidget* W, QPoint At) {
  const bool framed = !FrameMargins(W).isNull();
  W->move(At);
  if (QWindow* Window = W->windowHandle(); Window && !framed) Window->setFramePosition(At);
}

// Where a window's frame goes to lie whole on the screen it is on (the screen under its
// centre, else the primary one), the rule every window keeps: moved just enough, so that a
// place stored with a larger screen, or another screen, shows whole.
QPoint WholeOnScreen(const QRect& Frame) {
  QScreen* s = QGuiApplication::screenAt(Frame.center());
  if (!s) s = QGuiApplication::primaryScreen();
  if (!s) return Frame.topLeft();
  const QRect g = s->geometry();
  const TPoint to = MovedOnto(TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                              TRect{Frame.left(), Frame.top(), Frame.left() + Frame.width(), Frame.top() + Frame.height()});
  return QPoint(to.X, to.Y);
}

// Where a window whose frame would be Proposed shows whole: Proposed itself when it lies in
// Area clear of every rectangle of Blocking, else the nearest place in Area beside one of them
// that is clear of all; Proposed when there is none.
QPoint ClearOf(const QRect& Proposed, const std::vector<QRect>& Blocking, const QRect& Area) {
  const auto clear = [&](const QRect& R) {
    return Area.contains(R) && std::none_of(Blocking.begin(), Blocking.end(), [&R](const QRect& B) {
             return B.intersects(R);
           });
  };
  if (clear(Proposed)) return Proposed.topLeft();
  std::vector<QPoint> places;
  for (const QRect& B : Blocking) {
    places.emplace_back(B.right() + 1, Proposed.top());
    places.emplace_back(B.left() - Proposed.width(), Proposed.top());
    places.emplace_back(Proposed.left(), B.bottom() + 1);
    places.emplace_back(Proposed.left(), B.top() - Proposed.height());
  }
  std::optional<QPoint> best;
  for (QPoint P : places) {
    // Slid along the side it is placed at until it lies on the area, where it can.
    P.setX(std::clamp(P.x(), Area.left(), std::max(Area.left(), Area.right() + 1 - Proposed.width())));
    P.setY(std::clamp(P.y(), Area.top(), std::max(Area.top(), Area.bottom() + 1 - Proposed.height())));
    if (!clear(QRect(P, Proposed.size()))) continue;
    if (!best || (P - Proposed.topLeft()).manhattanLength() < (*best - Proposed.topLeft()).manhattanLength())
      best = P;
  }
  return best.value_or(Proposed.topLeft());
}

}  // namespace

TForm* GetParentForm(const TControl* Control) {
  const TControl* c = Control;
  while (c && c->GetParent()) c = c->GetParent();
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

TForm::TForm(TComponent* AOwner) : TControl(AOwner) {
  auto* widget = new QWidget(nullptr, Qt::Window);
  SetWidget(widget);
  TControl::SetVisible(false);  // forms start hidden
  widget->resize(640, 480);
  ApplyWindowFlags();
  if (Application) Application->RegisterForm(this);
}

TForm::~TForm() {
  if (Application) Application->UnregisterForm(this);
}

void TForm::AfterConstruction() {
  if (created_) return;
  created_ = true;
  if (!GetVisible()) DeferStyling();
  if (OnCreate) OnCreate(this);
}

void TForm::DeferStyling() {
  // Qt asks for every new widget to be styled at the next pass of the event loop; with the
  // skin's style sheet that is most of what making a window costs. A hidden window's widgets
  // are styled when it first shows (or is measured or grabbed) instead, so the windows a
  // user never opens cost nothing there.
  for (QWidget* W : Widget()->findChildren<QWidget*>()) QCoreApplication::removePostedEvents(W, QEvent::PolishRequest);
  QCoreApplication::removePostedEvents(Widget(), QEvent::PolishRequest);
}

void TForm::BeforeDestruction() {
  if (OnDestroy) OnDestroy(this);
  if (messageWindow_) DeallocateHWnd(messageWindow_);
  messageWindow_ = nullptr;
  if (previewFilter_) {
    qApp->removeEventFilter(previewFilter_);
    delete previewFilter_;
    previewFilter_ = nullptr;
  }
  if (Application) Application->UnregisterForm(this);
  // Our widget would take the widgets of the windows we own with it: they let go first.
  while (!ownedWindows_.empty()) ownedWindows_.back()->SetOwnerWindow(nullptr);
  SetOwnerWindow(nullptr);
  TControl::BeforeDestruction();
}

void TForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;  // being taken down
  const bool wasVisible = w->isVisible();
  Qt::WindowFlags flags = Qt::Window;
  switch (borderStyle_) {
    case TBorderStyle::bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case TBorderStyle::bsDialog: flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint; break;
    case TBorderStyle::bsToolWindow:
    case TBorderStyle::bsSizeToolWin: flags = Qt::Tool; break;
    case TBorderStyle::bsSingle: flags = Qt::Window | Qt::MSWindowsFixedSizeDialogHint; break;
    case TBorderStyle::bsSizeable: break;
  }
  if (borderStyle_ != TBorderStyle::bsNone) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((borderIcons_ & biMinimize) && borderStyle_ != TBorderStyle::bsDialog) flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biMaximize) && borderStyle_ == TBorderStyle::bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
  }
  if (formStyle_ == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // An owned window is still a window of its own; its owner only keeps it above itself.
  w->setParent(ownerWindow_ ? ownerWindow_->Widget() : nullptr, flags);
  if (wasVisible) w->show();
}

void TForm::TextChanged() {
  if (QWidget* w = Widget()) w->setWindowTitle(QString::fromStdString(GetText()));
}

void TForm::SetOwnerWindow(TForm* Value) {
  FORMS_GUI_ONLY();
  if (Value == this || Value == ownerWindow_) return;
  if (ownerWindow_) std::erase(ownerWindow_->ownedWindows_, this);
  ownerWindow_ = Value;
  if (ownerWindow_) ownerWindow_->ownedWindows_.push_back(this);
  ApplyWindowFlags();
}

void TForm::SetBorderStyle(TBorderStyle Value) { StoreAndShow(borderStyle_, Value, [this] { ApplyWindowFlags(); }); }

void TForm::SetFormStyle(TFormStyle Value) { StoreAndShow(formStyle_, Value, [this] { ApplyWindowFlags(); }); }

void TForm::SetBorderIcons(TBorderIcons Value) { StoreAndShow(borderIcons_, Value, [this] { ApplyWindowFlags(); }); }

TWindowState TForm::GetWindowState() const {
  const Qt::WindowStates s = Widget()->windowState();
  if (s & Qt::WindowMinimized) return TWindowState::wsMinimized;
  if (s & Qt::WindowMaximized) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState Value) {
  FORMS_GUI_ONLY();
  switch (Value) {
    case TWindowState::wsNormal: Widget()->setWindowState(Qt::WindowNoState); break;
    case TWindowState::wsMinimized: Widget()->setWindowState(Qt::WindowMinimized); break;
    case TWindowState::wsMaximized: Widget()->setWindowState(Qt::WindowMaximized); break;
  }
}

void TForm::SetKeyPreview(bool Value) {
  FORMS_GUI_ONLY();
  keyPreview_ = Value;
  if (Value && !previewFilter_) {
    previewFilter_ = new KeyPreviewFilter(this);
    qApp->installEventFilter(previewFilter_);
  } else if (!Value && previewFilter_) {
    qApp->removeEventFilter(previewFilter_);
    delete previewFilter_;
    previewFilter_ = nullptr;
  }
}

bool TForm::Showing() const { return GetVisible(); }

void TForm::ApplyVisible() {
  // A form is its own window: Visible alone decides.
}

void TForm::PlaceOnShow() {
  QWidget* w = Widget();
  QRect area;
  switch (position_) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter: {
      // A window that belongs to another appears on that window's monitor.
      QScreen* s = ownerWindow_ && position_ == TPosition::poScreenCenter ? ownerWindow_->Widget()->screen() : nullptr;
      if (!s) s = QGuiApplication::primaryScreen();
      if (s) area = s->availableGeometry();
      break;
    }
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      TForm* other = nullptr;
      if (position_ == TPosition::poOwnerFormCenter) other = dynamic_cast<TForm*>(GetOwner());
      if (!other && Application) other = Application->GetMainForm();
      if (other && other != this && other->GetVisible())
        area = other->Widget()->geometry();
      else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
      break;
    }
    default:
      break;
  }
  if (area.isValid()) PlaceCentred(area);
  // Wherever it comes up, it shows whole on the screen; with its frame once a window manager
  // has framed it, which it does some time after the window shows.
  const QRect frame = w->frameGeometry();
  const QPoint at = WholeOnScreen(frame);
  if (at != frame.topLeft()) MoveFrameTo(w, at);
  placedUnframed_.reset();
  if (FrameMargins(w).isNull() && !w->windowFlags().testFlag(Qt::FramelessWindowHint)) placedUnframed_ = at;
}

void TForm::PlaceCentred(const QRect& Area) {
  QWidget* w = Widget();
  QPoint at(Area.left() + (Area.width() - w->width()) / 2, Area.top() + (Area.height() - w->height()) / 2);
  if (formStyle_ != TFormStyle::fsStayOnTop && Application) {
    // A window that stays on top would cover the window the user opens: it comes up beside.
    std::vector<QRect> onTop;
    QMargins frame = FrameMargins(w);
    for (int i = 0; i < Application->FormCount(); ++i) {
      TForm* F = Application->Forms(i);
      if (F == this || !F->Showing() || F->GetFormStyle() != TFormStyle::fsStayOnTop || OwnedBy(this, F) ||
          OwnedBy(F, this))
        continue;
      onTop.push_back(F->Widget()->frameGeometry());
      // Not framed yet, this window takes the frame the window manager gave the other.
      if (frame.isNull()) frame = FrameMargins(F->Widget());
    }
    QScreen* s = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen();
    if (!onTop.empty() && s)
      at = ClearOf(QRect(at, w->size().grownBy(frame)), onTop, s->availableGeometry());
  }
  MoveFrameTo(w, at);
}

void TForm::SetVisible(bool Value) {
  FORMS_GUI_ONLY();
  if (GetVisible() == Value && Widget()->isVisible() == Value) return;
  if (Value) {
    if (inShow_) return;
    inShow_ = true;
    TControl::SetVisible(true);
    try {
      if (OnShow) OnShow(this);
    } catch (...) {
      inShow_ = false;
      throw;
    }
    inShow_ = false;
    if (!GetVisible()) return;  // OnShow hid it again
    PlaceOnShow();
    Widget()->show();
    NotifyResize();
  } else {
    TControl::SetVisible(false);
    placedUnframed_.reset();
    Widget()->hide();
    if (OnHide) OnHide(this);
  }
}

void TForm::Show() {
  SetVisible(true);
  Widget()->raise();
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FORMS_GUI_ONLY();
  // Left and Top place the window's frame, as GetLeft and GetTop read it back (a window's
  // geometry would place its client area, a frame's width away); Width and Height are the
  // client's size.
  // The size first: a window's resize places it by its client area again.
  Widget()->resize(std::max(0, AWidth), std::max(0, AHeight));
  MoveFrameTo(Widget(), QPoint(ALeft, ATop));
  LayoutClient();
  AlignControls();
  NotifyResize();
}

QWidget* TForm::ClientWidget() const { return client_ ? client_ : Widget(); }

void TForm::SetMenu(TMainMenu* Menu) {
  FORMS_GUI_ONLY();
  if (menu_ && menu_->MenuBar()) menu_->MenuBar()->hide();
  menu_ = Menu;
  if (!menu_) return;
  if (!client_) {
    // Controls placed so far move into the area under the menu bar.
    client_ = new QWidget(Widget());
    client_->show();
    for (int i = 0; i < ControlCount(); ++i) {
      QWidget* w = Controls(i)->Widget();
      const QRect g = w->geometry();
      const bool shown = !w->isHidden();
      w->setParent(client_);
      w->setGeometry(g);
      w->setVisible(shown);
    }
  }
  menu_->MenuBar()->setParent(Widget());
  menu_->MenuBar()->show();
  LayoutClient();
}

void TForm::LayoutClient() {
  if (!client_) return;
  int top = 0;
  if (menu_ && menu_->MenuBar()) {
    top = menu_->MenuBar()->sizeHint().height();
    menu_->MenuBar()->setGeometry(0, 0, GetWidth(), top);
  }
  client_->setGeometry(0, top, GetWidth(), std::max(0, GetHeight() - top));
}

void TForm::Resized() {
  LayoutClient();
  AlignControls();
  NotifyResize();
}

void TForm::NotifyResize() {
  const int w = GetWidth();
  const int h = GetHeight();
  if (w == notifiedWidth_ && h == notifiedHeight_) return;
  notifiedWidth_ = w;
  notifiedHeight_ = h;
  if (OnResize) OnResize(this);
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TForm::Close() {
  FORMS_GUI_ONLY();
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  if (action == TCloseAction::caNone) return;
  if (Application && Application->GetMainForm() == this) {
    Hide();
    Application->Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::caHide: Hide(); break;
    case TCloseAction::caMinimize: SetWindowState(TWindowState::wsMinimized); break;
    case TCloseAction::caFree: Release(); break;
    case TCloseAction::caNone: break;
  }
}

TModalResult TForm::ShowModal() {
  FORMS_GUI_ONLY();
  if (GetVisible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  // An unowned window shown modally is owned meanwhile by the window it serves, so that it
  // stacks in front of that one (a window that stays on top would hide it otherwise).
  TForm* Served = ownerWindow_ || !Application ? nullptr : Application->ServedForm();
  if (Served == this) Served = nullptr;
  if (Served) SetOwnerWindow(Served);
  modal_ = true;
  modalResult_ = mrNone;
  Widget()->setWindowModality(Qt::ApplicationModal);
  auto finish = [this, Served] {
    modal_ = false;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    // An owner freed meanwhile has let go already; the pointer is only compared.
    if (Served && ownerWindow_ == Served) SetOwnerWindow(nullptr);
  };
  try {
    Show();
    ModalService().RunModal(*this);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return modalResult_;
}

void TForm::SetModalResult(TModalResult Value) {
  FORMS_GUI_ONLY();
  modalResult_ = Value;
  if (modal_ && Value != mrNone) ModalService().ModalResultChanged(*this);
}

bool TForm::EndModalRequested() {
  if (modalResult_ == mrNone) return false;
  try {
    TCloseAction action = TCloseAction::caNone;
    if (CloseQuery()) {
      action = TCloseAction::caHide;
      DoClose(action);
    }
    if (action == TCloseAction::caNone) modalResult_ = mrNone;
    if (action == TCloseAction::caFree) Release();
  } catch (...) {
    modalResult_ = mrNone;
    HandleApplicationException(std::current_exception());
  }
  return modalResult_ != mrNone;
}

void TForm::Release() {
  FORMS_GUI_ONLY();
  // Out of the owner now, so an owner freed in between does not free it twice.
  if (GetOwner()) GetOwner()->RemoveComponent(this);
  Hide();
  RunOnMainThread([this] { Free(); }, false);
}

HWND TForm::GetMessageHandle() {
  FORMS_GUI_ONLY();
  if (!messageWindow_)
    messageWindow_ = AllocateHWnd([this](TMessage& Message) {
      if (OnMessage) RunUserEvent([&] { OnMessage(Message); });
    });
  return messageWindow_;
}

bool TForm::PostMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  return ::PostMessage(messageWindow_, Msg, WParam, LParam);
}

TControl* TForm::FindDefaultButton(bool Default) const {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* b = dynamic_cast<TButton*>(Components(i));
    if (b && (Default ? b->GetDefault() : b->GetCancel()) && b->GetVisible() && b->GetEnabled()) return b;
  }
  return nullptr;
}

void TForm::UserKeyReturn() {
  if (TControl* b = FindDefaultButton(true)) RunUserEvent([b] { b->Click(); });
}

void TForm::UserKeyEscape() {
  if (TControl* b = FindDefaultButton(false)) RunUserEvent([b] { b->Click(); });
}

void TForm::UserCloseBox() {
  RunUserEvent([this] { Close(); });
}

bool TForm::WidgetEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Close:
      // The window system asks; the form decides through Close.
      Event->ignore();
      UserCloseBox();
      return true;
    case QEvent::Paint:
      if (OnPaint) {
        QPainter painter(Widget());
        TCanvas canvas(&painter);
        canvas_ = &canvas;
        RunUserEvent([this] { OnPaint(this); });
        canvas_ = nullptr;
        return true;
      }
      return false;
    case QEvent::KeyPress: {
      auto* ke = static_cast<QKeyEvent*>(Event);
      if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
        UserKeyReturn();
        return true;
      }
      if (ke->key() == Qt::Key_Escape) {
        UserKeyEscape();
        return true;
      }
      if (keyPreview_) return false;
      return TControl::WidgetEvent(Event);
    }
    case QEvent::WindowActivate:
      if (OnActivate) RunUserEvent([this] { OnActivate(this); });
      return false;
    case QEvent::Move:
    case QEvent::Resize:
      // Framed since it showed: kept whole with its frame, from where it was put rather than
      // from where the window system reports it on its way.
      if (placedUnframed_ && !FrameMargins(Widget()).isNull()) {
        const QPoint placed = *std::exchange(placedUnframed_, std::nullopt);
        const QPoint at = WholeOnScreen(QRect(placed, Widget()->frameGeometry().size()));
        if (at != placed) MoveFrameTo(Widget(), at);
      }
      return TControl::WidgetEvent(Event);
    default:
      return TControl::WidgetEvent(Event);
  }
}
