#include "platform/forms/application.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/forms/control.h"
#include "platform/forms/form.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"

TApplication* Application = nullptr;

namespace {

TScreen g_screen;

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Drains the main-thread queue of the message layer when the wake hook posted to it.
class MainQueueDispatcher : public QObject {
 public:
  bool event(QEvent* Event) override {
    if (Event->type() != kDrainEvent) return QObject::event(Event);
    pending.store(false);
    ProcessThreadMessages();
    return true;
  }
  std::atomic<bool> pending{false};
};

int g_argc = 1;
char g_arg0[] = "auralux";
char* g_argv[] = {g_arg0, nullptr};

// The window a press into the window W is for. A box or dialog of the services (a QDialog,
// which no form is) serves the window it belongs to: a box or dialog that window opens once
// the user answered this one serves that window as well, not whatever else is active.
const QWidget* WindowServed(QWidget* W) {
  while (qobject_cast<QDialog*>(W) && W->parentWidget()) W = W->parentWidget()->window();
  return W;
}

// Notes, for ServedForm, the window of each mouse or key press, and forgets it when the
// program is left or entered again. A change of the active window inside the program does
// not forget it: a window manager may hand the focus to another window of ours just after
// the press (returning it from a box that closed), before the click runs. Runs on the GUI
// thread, before the press is delivered.
class InputWatch : public QObject {
 public:
  explicit InputWatch(const QWidget*& Pressed) : pressed_(Pressed) {}
  bool eventFilter(QObject* Target, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
        // A pop-up (a completion list, a drop-down, a menu) is part of the press that opened
        // it, and often has no parent to say whose it is: the window noted stays.
        if (auto* widget = qobject_cast<QWidget*>(Target); widget && widget->window()->windowType() != Qt::Popup)
          pressed_ = WindowServed(widget->window());
        break;
      case QEvent::ApplicationActivate:
      case QEvent::ApplicationDeactivate:
        pressed_ = nullptr;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  const QWidget*& pressed_;
};

// Keeps the windows that stay on top above the others, and the windows they own above them,
// also where no window manager keeps a layer for them (without one, the window that maps or
// is raised last covers the rest). It follows the order in which windows were shown or
// raised; after each such change it raises, once the event loop runs again (after the raise
// that follows a show), the stay-on-top groups in that order, each window before the ones it
// owns. Menus and tips, which show above everything, are raised again last. Under a window
// manager this repeats what its layers do already. Runs on the GUI thread.
class StayOnTopKeeper : public QObject {
 public:
  bool eventFilter(QObject* Target, QEvent* Event) override {
    if (raising_ || (Event->type() != QEvent::Show && Event->type() != QEvent::ZOrderChange)) return false;
    auto* window = qobject_cast<QWidget*>(Target);
    if (!window || !window->isWindow() || Floating(window)) return false;
    std::erase_if(order_, [window](const QPointer<QWidget>& W) { return W.isNull() || W == window; });
    order_.emplace_back(window);
    if (!pending_) {
      pending_ = true;
      QMetaObject::invokeMethod(this, [this] { Restack(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  static bool Floating(const QWidget* W) {
    return W->windowType() == Qt::Popup || W->windowType() == Qt::ToolTip;
  }
  static QWidget* Owner(const QWidget* W) { return W->parentWidget() ? W->parentWidget()->window() : nullptr; }
  // The outermost window that stays on top among W and its owners; none when there is none.
  static QWidget* OnTopRoot(QWidget* W) {
    QWidget* root = nullptr;
    for (; W; W = Owner(W))
      if (W->windowFlags() & Qt::WindowStaysOnTopHint) root = W;
    return root;
  }

  void Restack() {
    pending_ = false;
    std::erase_if(order_, [](const QPointer<QWidget>& W) { return W.isNull(); });
    // The showing windows of each group, the group ordered by its latest shown or raised window.
    std::vector<std::pair<QWidget*, std::vector<QWidget*>>> groups;
    for (const QPointer<QWidget>& W : order_) {
      if (!W->isVisible()) continue;
      QWidget* root = OnTopRoot(W);
      if (!root || !root->isVisible()) continue;
      auto group = std::find_if(groups.begin(), groups.end(), [root](const auto& G) { return G.first == root; });
      std::vector<QWidget*> members;
      if (group != groups.end()) {
        members = std::move(group->second);
        groups.erase(group);
      }
      if (W != root) members.push_back(W);
      groups.emplace_back(root, std::move(members));
    }
    raising_ = true;
    for (const auto& [root, members] : groups) {
      root->raise();
      for (QWidget* W : members) W->raise();
    }
    if (!groups.empty())
      for (QWidget* W : QApplication::topLevelWidgets())
        if (W->isVisible() && Floating(W)) W->raise();
    raising_ = false;
  }

  std::vector<QPointer<QWidget>> order_;  // windows by their latest show or raise, the latest last
  bool pending_ = false;
  bool raising_ = false;
};

}  // namespace

TScreen* Screen = &g_screen;

namespace {

// A start allocates some 10 MB on the heap (widgets, the style sheet's rules worked out for
// each of them, texts), and every 4 KiB page of it is a page fault when first touched, which
// costs as much as the work that fills it. A room of the heap taken at once and backed by
// large (2 MiB) pages where the system offers them costs one fault per 2 MiB instead. Blocks
// of up to the room's size come from the heap and go back to it, not to the system, so the
// room is kept and reused; the system keeps what is never touched.
void HeapOnLargePages() {
  static bool done = false;
  if (done) return;
  done = true;
  constexpr std::size_t kLargePage = 2u << 20;
  constexpr std::size_t kRoom = 32u << 20;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kRoom));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kRoom));
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Through a volatile pointer: the compiler would drop an allocation that is only freed.
  void* volatile room = malloc(kRoom - kLargePage);
  free(room);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t to = after & ~(kLargePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  if (!QApplication::instance()) {
    HeapOnLargePages();
    // Reading the font configuration and caches is the bulk of the first text a window
    // shows; it goes on beside the window system's set-up, which waits on the server.
    std::thread Fonts([] { FcInit(); });
    ownQApp_ = new QApplication(g_argc, g_argv);
    Fonts.join();
  }
  Application = this;
  auto* dispatcher = new MainQueueDispatcher();
  dispatcher_ = dispatcher;
  SetMainLoopWakeHook([dispatcher] {
    if (!dispatcher->pending.exchange(true)) QCoreApplication::postEvent(dispatcher, new QEvent(kDrainEvent));
  });
  SetApplicationExceptionHandler([this](std::exception_ptr Error) { HandleException(std::move(Error)); });
  auto* watch = new InputWatch(pressedWindow_);
  inputWatch_ = watch;
  qApp->installEventFilter(watch);
  stayOnTopKeeper_ = new StayOnTopKeeper();
  qApp->installEventFilter(stayOnTopKeeper_);
}

void TApplication::BeforeDestruction() {
  SetApplicationExceptionHandler({});
  SetMainLoopWakeHook({});
  // A later application in this process (tests make one after another) starts afresh.
  if (terminated_) SetApplicationTerminating(false);
  // Forms still alive are freed by their owners; the ones owned elsewhere let go of us.
  TComponent::BeforeDestruction();
}

TApplication::~TApplication() {
  delete stayOnTopKeeper_;
  delete inputWatch_;
  delete dispatcher_;
  if (Application == this) Application = nullptr;
  delete ownQApp_;
}

void TApplication::SetTitle(const std::string& Value) {
  FORMS_GUI_ONLY();
  title_ = Value;
  QApplication::setApplicationDisplayName(QString::fromStdString(Value));
}

void TApplication::RegisterForm(TForm* Form) { forms_.push_back(Form); }

void TApplication::UnregisterForm(TForm* Form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), Form), forms_.end());
  if (mainForm_ == Form) mainForm_ = nullptr;
}

int TApplication::Run() {
  FORMS_GUI_ONLY();
  if (mainForm_) mainForm_->Show();
  while (!terminated_) {
    ProcessThreadMessages();
    QApplication::exec();
  }
  return exitCode_;
}

void TApplication::Terminate() {
  terminated_ = true;
  SetApplicationTerminating(true);
  // Not quit(): that first asks every window to close and gives up when one refuses, and
  // every form refuses the window system's close to decide through Close itself, so a run
  // with a second window showing would go on with the main form gone.
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
  FORMS_GUI_ONLY();
  QCoreApplication::processEvents();
  ProcessThreadMessages();
}

void TApplication::HandleException(std::exception_ptr Error) {
  if (!Error) return;
  if (!IsGuiThread()) {
    // The main thread gets the only share: the exception ends where it is shown.
    RunOnMainThread([this, Error = std::move(Error)]() mutable { HandleException(std::move(Error)); }, false);
    return;
  }
  try {
    std::rethrow_exception(Error);
  } catch (const EAbort&) {
    return;
  } catch (...) {
    // Any other exception is shown below; the rethrow only sorted out EAbort.
  }
  if (OnException) {
    OnException(this, Error);
    return;
  }
  ShowException(ExceptionText(Error));
}

void TApplication::ShowException(const std::string& Message) {
  std::string text = Message;
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  MessageBox(text, title_, MB_OK | MB_ICONSTOP);
}

TForm* TApplication::ServedForm() const {
  // A box opened by a click or key serves the window it came from, also while the window
  // system has not yet told us that window became active.
  const QWidget* Active = pressedWindow_ ? pressedWindow_ : QApplication::activeWindow();
  for (TForm* F : forms_)
    if (Active && F->Widget() == Active && F->Showing()) return F;
  for (auto F = forms_.rbegin(); F != forms_.rend(); ++F)
    if ((*F)->Showing() && (*F)->GetFormStyle() == TFormStyle::fsStayOnTop) return *F;
  return mainForm_ && mainForm_->Showing() ? mainForm_ : nullptr;
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, UINT Flags) {
  return ::MessageBox(nullptr, Text, Caption, Flags);
}

int MessageBox(HWND, const std::string& Text, const std::string& Caption, UINT Flags) {
  FORMS_GUI_ONLY();
  TMessageBoxRequest request;
  request.Text = Text;
  request.Caption = Caption;
  request.Buttons = 0;
  // The buttons in the order the box shows them, so the default flag can name one.
  std::vector<TMsgDlgBtn> order;
  switch (Flags & 0x0F) {
    case MB_OKCANCEL: order = {mbOK, mbCancel}; break;
    case MB_ABORTRETRYIGNORE: order = {mbAbort, mbRetry, mbIgnore}; break;
    case MB_YESNOCANCEL: order = {mbYes, mbNo, mbCancel}; break;
    case MB_YESNO: order = {mbYes, mbNo}; break;
    case MB_RETRYCANCEL: order = {mbRetry, mbCancel}; break;
    default: order = {mbOK}; break;
  }
  for (TMsgDlgBtn b : order) request.Buttons |= b;
  const std::size_t defaultIndex = (Flags >> 8) & 0x0F;
  request.DefaultButton = order[defaultIndex < order.size() ? defaultIndex : 0];
  switch (Flags & 0xF0) {
    case MB_ICONSTOP: request.Type = TMsgDlgType::mtError; break;
    case MB_ICONQUESTION: request.Type = TMsgDlgType::mtConfirmation; break;
    case MB_ICONWARNING: request.Type = TMsgDlgType::mtWarning; break;
    case MB_ICONINFORMATION: request.Type = TMsgDlgType::mtInformation; break;
    default: request.Type = TMsgDlgType::mtCustom; break;
  }
  return MessageBoxService().ShowMessageBox(request);
}

int TScreen::GetWidth() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}

int TScreen::GetHeight() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

TRect TScreen::GetWorkAreaRect() const {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return TRect{};
  const QRect r = s->availableGeometry();
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TScreen::SetCursor(TCursor Value) {
  FORMS_GUI_ONLY();
  if (cursor_ == Value) return;
  cursor_ = Value;
  CursorService().SetCursor(Value);
}
