// Starts the main program for the first time on the X server DISPLAY names (the set-up
// wizard shows, staying on top), opens boxes and dialogs from the wizard and from the preset
// window and from the main window beside the wizard, with clicks of the server's own pointer
// (XTEST), as a user would, and reads back from the server, while each one shows, whether it
// is owned by the window it serves or by a window on top in front of that (WM_TRANSIENT_FOR)
// and stacks in front of both and of every window of ours that stays on top (the order of the
// root window's children, frames of a window manager included); and whether the windows that stay on top stay above
// the main window, also once it is raised again. It reads as well whether the plug-in's window
// (at the start) and the tool windows opened from the main menu (one beside the encoder's
// window, which stays on top) stack above the main window and show whole (on the screen,
// nothing above covering them), also once their file dialogs, answered by clicks, closed:
//   box_stacking [--window-manager]
// With --window-manager it first waits (ten seconds at most) for a window manager to run on
// the server. One line per box: "<case> owned=<0|1> above=<0|1>"; one per window on top:
// "<case> above=<0|1>"; one per window opened: "<case> above=<0|1> whole=<0|1>". Exit code 0
// when every box showed and every window stood as it should.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/windows/convert_form.h"
#include "app/windows/encode_form.h"
#include "app/windows/main_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/preset_form.h"
#include "app/support/program_fixture.h"
#include "media/wave_fixture.h"
#include "app/windows/wizard_form.h"
#include "platform/forms/control.h"
#include "platform/forms/menus.h"
#include "support/x_server.h"

namespace {

using testsupport::TXServer;

// The modal window that shows now, once the server shows it: the box or dialog just opened.
QWidget* ShownModal(const TXServer& X) {
  QWidget* w = QApplication::activeModalWidget();
  return w && w->isVisible() && X.Viewable(static_cast<xcb_window_t>(w->winId())) ? w : nullptr;
}

// The user cancels the box or dialog: its escape button, or Cancel for a modal form.
void Dismiss(QWidget* Shown) {
  if (auto* box = qobject_cast<QMessageBox*>(Shown)) {
    QAbstractButton* b = box->escapeButton() ? box->escapeButton() : box->buttons().front();
    b->click();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(Shown)) {
    dialog->reject();
    return;
  }
  for (int i = 0; i < Application->FormCount(); ++i)
    if (Application->Forms(i)->Widget() == Shown) Application->Forms(i)->SetModalResult(mrCancel);
}

// The user brings Served into use, as a click into it does: a click's press activates its
// window only once the server has told Qt of the new focus, after the click has run, so the
// box of a first click into a window would serve the window active before. Where it stacks is
// left to the program.
void BringIntoUse(TForm* Served) {
  Served->Widget()->activateWindow();
  QElapsedTimer since;
  since.start();
  while (QApplication::activeWindow() != Served->Widget() && since.elapsed() < 2000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Whether Upper stacks above Lower once both show, as the server has them; read until it does
// or five seconds have passed (a window manager stacks a window some time after it maps).
bool StaysAbove(const TXServer& X, const char* Case, TForm* Upper, TForm* Lower) {
  const auto upper = static_cast<xcb_window_t>(Upper->Widget()->winId());
  const auto lower = static_cast<xcb_window_t>(Lower->Widget()->winId());
  QElapsedTimer since;
  since.start();
  bool above = false;
  while (!(above = X.Viewable(upper) && X.Viewable(lower) && X.Above(upper, lower)) && since.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  std::printf("%s above=%d\n", Case, above ? 1 : 0);
  std::fflush(stdout);
  return above;
}

// How the user answers the box or dialog that shows.
using TAnswer = std::function<void(QWidget*)>;

// One box or dialog expected: the name its line goes under, and the user's answer.
struct TExpected {
  const char* Case;
  TAnswer Answer;
};

// Runs Opening (a click), then, while each of the boxes or dialogs it opens one after the other
// shows, says how that stands to Served and answers it: a box answered may open the next
// before the click's handling returns. A window manager stacks a window some time after it
// maps, so the order is read until the box is in front or two seconds have passed. False when
// a box did not show.
bool Watch(const TXServer& X, TForm* Served, const std::vector<TExpected>& Boxes, const std::function<void()>& Opening) {
  const auto servedId = static_cast<xcb_window_t>(Served->Widget()->winId());
  std::size_t next = 0;
  QPointer<QWidget> answered;  // gone once closed: the next box may take its place in memory
  QEventLoop waiting;
  QElapsedTimer showing;
  QTimer poll, giveUp;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = ShownModal(X);
    if (!box || box == answered) return;
    if (!showing.isValid()) showing.start();
    const auto boxId = static_cast<xcb_window_t>(box->winId());
    bool above = X.Above(boxId, servedId);
    // Nor may a window of ours that stays on top cover it; the box may be that window's, in
    // front of the one it serves.
    const xcb_window_t owner = X.TransientFor(boxId);
    bool owned = owner == servedId;
    for (QWidget* W : QApplication::topLevelWidgets())
      if (W != box && W->isVisible() && (W->windowFlags() & Qt::WindowStaysOnTopHint)) {
        const auto onTop = static_cast<xcb_window_t>(W->winId());
        above = above && X.Above(boxId, onTop);
        owned = owned || owner == onTop;
      }
    if (!above && showing.elapsed() <= 2000) return;
    std::printf("%s owned=%d above=%d\n", Boxes[next].Case, owned ? 1 : 0, above ? 1 : 0);
    std::fflush(stdout);
    showing.invalidate();
    answered = box;
    const TAnswer& answer = Boxes[next].Answer;
    if (++next == Boxes.size()) {
      poll.stop();
      waiting.quit();
    }
    answer(box);
  });
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [&] {
    // Whatever shows still is cancelled, so that the click's handling can return.
    poll.stop();
    if (QWidget* box = ShownModal(X)) Dismiss(box);
    waiting.quit();
  });
  poll.start();
  // Only a bound against a box that never shows: what runs between two boxes (the normaliser
  // scans its file first) may take long on a loaded machine under the sanitizers.
  giveUp.start(60000);
  Opening();
  waiting.exec();
  return next == Boxes.size();
}

// Moves the server's pointer to the global point At and waits (ten seconds at most) until it
// is over the top-level window Over. A click goes to whatever the server has at the point:
// under a window manager the frame of a box that just closed covers it until the manager has
// seen the box go, and a click there is lost.
void PointAt(const TXServer& X, QPoint At, xcb_window_t Over) {
  X.MovePointer(At.x(), At.y());
  const xcb_window_t top = X.TopLevel(Over);
  QElapsedTimer reaching;
  reaching.start();
  while (X.UnderPointer() != top && reaching.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Puts Name in Dialog and clicks its Open button through the server, and does both again a
// few seconds later while the dialog still shows: on a loaded machine the window manager may
// still be settling the dialog when the click comes, and that click is lost.
void ChooseAndOpen(const TXServer& X, const QPointer<QFileDialog>& Dialog, const std::string& Name, int Tries) {
  if (!Dialog || !Dialog->isVisible()) return;
  auto* buttons = Dialog->findChild<QDialogButtonBox*>();
  QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
  if (!open) return;
  // Typed into the name field, as a user does: selectFile leaves a focused field as it is
  // while the folder is still being read.
  if (auto* field = Dialog->findChild<QLineEdit*>("fileNameEdit"))
    field->setText(QString::fromStdString(Name));
  else
    Dialog->selectFile(QString::fromStdString(Name));
  PointAt(X, open->mapToGlobal(open->rect().center()), static_cast<xcb_window_t>(Dialog->winId()));
  X.Click();
  if (Tries > 1)
    QTimer::singleShot(3000, Dialog, [&X, Dialog, Name, Tries] { ChooseAndOpen(X, Dialog, Name, Tries - 1); });
}

// The user picks Name in the file dialog that shows and clicks its Open button through the
// server (anything else is cancelled).
TAnswer ChooseFile(const TXServer& X, const std::string& Name) {
  return [&X, Name](QWidget* Shown) {
    auto* dialog = qobject_cast<QFileDialog*>(Shown);
    auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
    if (!buttons || !buttons->button(QDialogButtonBox::Open)) return Dismiss(Shown);
    ChooseAndOpen(X, dialog, Name, 3);
  };
}

// Clicks the control named Control of Served through the server and watches the boxes or
// dialogs it opens (Watch). False when one did not show.
bool Probe(const TXServer& X, TForm* Served, const char* Control, const std::vector<TExpected>& Boxes) {
  const auto servedId = static_cast<xcb_window_t>(Served->Widget()->winId());
  auto* control = dynamic_cast<TControl*>(Served->FindComponent(Control));
  if (!control) throw std::runtime_error(std::string("no control ") + Control);
  BringIntoUse(Served);
  const QWidget* w = control->Widget();
  PointAt(X, w->mapToGlobal(w->rect().center()), servedId);
  return Watch(X, Served, Boxes, [&X] { X.Click(); });
}

// Serves the event loop for Ms milliseconds: a window manager restacks and focuses windows
// some time after they map or unmap.
void Settle(int Ms) {
  QElapsedTimer since;
  since.start();
  while (since.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Whether Upper stacks above Lower and shows whole, once the window manager had time to have
// its way (after a dialog of Upper closed, say); says so under Case.
bool StaysInFront(const TXServer& X, const char* Case, QWidget* Upper, QWidget* Lower) {
  Settle(1500);
  const auto upper = static_cast<xcb_window_t>(Upper->winId());
  const bool above = X.Above(upper, static_cast<xcb_window_t>(Lower->winId()));
  const bool whole = X.Whole(upper);
  std::printf("%s above=%d whole=%d\n", Case, above ? 1 : 0, whole ? 1 : 0);
  std::fflush(stdout);
  return above && whole;
}

// Clicks the command Command in the main window's menu Menu (their captions) as a user does:
// a click on the menu in the bar, one on the command.
void ClickMenu(const TXServer& X, TForm1* Main, const char* Menu, const char* Command) {
  QMenuBar* bar = Main->MainMenu1->MenuBar();
  QAction* entry = nullptr;
  for (QAction* A : bar->actions())
    if (A->text() == QString::fromUtf8(Menu)) entry = A;
  if (!entry || !entry->menu()) throw std::runtime_error(std::string("no menu ") + Menu);
  QMenu* menu = entry->menu();
  QAction* command = nullptr;
  for (QAction* A : menu->actions())
    if (A->text() == QString::fromUtf8(Command)) command = A;
  if (!command) throw std::runtime_error(std::string("no command ") + Command);
  BringIntoUse(Main);
  PointAt(X, bar->mapToGlobal(bar->actionGeometry(entry).center()), static_cast<xcb_window_t>(Main->Widget()->winId()));
  X.Click();
  QElapsedTimer since;
  since.start();
  while (!(menu->isVisible() && X.Viewable(static_cast<xcb_window_t>(menu->winId()))) && since.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  PointAt(X, menu->mapToGlobal(menu->actionGeometry(command).center()), static_cast<xcb_window_t>(menu->winId()));
  X.Click();
}

// Opens the window of the command Command in the main window's menu Menu (ClickMenu). The
// window that shows is Opened; false when it did not show.
bool OpenFromMenu(const TXServer& X, TForm1* Main, const char* Menu, const char* Command, TForm* Opened) {
  ClickMenu(X, Main, Menu, Command);
  QElapsedTimer since;
  since.start();
  while (!(Opened->Showing() && X.Viewable(static_cast<xcb_window_t>(Opened->Widget()->winId()))) &&
         since.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Opened->Showing();
}

// The plug-in's window, which the plug-in library makes of its own.
// It shows once the events of the program's start are served, later on a busy machine:
// waited for, as the opened windows are.
QWidget* PlugInWindow() {
  QElapsedTimer since;
  since.start();
  do {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (W->windowTitle().startsWith(QLatin1String("Vivifier")) && W->isVisible()) return W;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (since.elapsed() < 10000);
  std::printf("plugin-beside-main: no window\n");
  std::fflush(stdout);
  return nullptr;
}

void WriteText(const std::string& Name, const std::string& Text) { std::ofstream(Name, std::ios::binary) << Text; }

}  // namespace

int main(int argc, char** argv) {
  const bool windowManager = argc == 2 && std::string(argv[1]) == "--window-manager";
  if (argc != 1 && !windowManager) {
    std::fprintf(stderr, "usage: %s [--window-manager]\n", argv[0]);
    return 2;
  }
  try {
    if (windowManager) {
      const TXServer x;
      QElapsedTimer since;
      since.start();
      while (!x.WindowManagerRuns()) {
        if (since.elapsed() > 10000) throw std::runtime_error("no window manager runs");
        usleep(50000);
      }
    }
    apptest::TProgramFolders folders;
    WriteText(folders.DataFolder() + "/Equalizer.dat", "[Default]\r\nFader1=0\r\n[Hand]\r\nFader1=4\r\n");
    WriteText(folders.DataFolder() + "/Equalizer.cob", "Default\r\nHand\r\n");
    // A wave file at half of full scale, for the tools to open.
    const std::string wave = folders.DataFolder() + "/half.wav";
    wavefixture::WriteWav(wave, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(4410, 16384));
    apptest::TProgramRun run;
    const TFormsServices fakes = run.UseDesktopDialogs();
    run.Start();
    TXServer x;
    TForm2* wizard = run.Windows().Form2;
    TFrmLoad* presets = run.Windows().FrmLoad;
    bool all = wizard->Showing();
    // The wizard stays on top: above the main window that shows after it.
    all = StaysAbove(x, "wizard-over-main", wizard, run.Main()) && all;
    // The plug-in's window opens beside the main window, in front of it.
    QWidget* plugIn = PlugInWindow();
    all = plugIn && StaysInFront(x, "plugin-beside-main", plugIn, run.Main()->Widget()) && all;
    // No installer in the program folder: the wizard says the cable is built in.
    all = Probe(x, wizard, "Button5", {{"wizard-box", Dismiss}}) && all;
    all = Probe(x, wizard, "Button2", {{"wizard-device-dialog", Dismiss}}) && all;
    run.Driver().Click("LEDLAB");
    formstest::FormDriver(presets).Select("ComboBox1", "Hand");
    all = Probe(x, presets, "btnDelComb", {{"preset-delete-question", Dismiss}}) && all;
    // A box of the main window, while the wizard stays on top in front of it, shows in front
    // of both.
    all = Watch(x, run.Main(), {{"main-box-beside-wizard", Dismiss}},
                [&] { ClickMenu(x, run.Main(), "&Data", "Save as default"); }) &&
          all;
    // Raised again, the main window still stays under the windows that stay on top.
    run.Main()->Show();
    all = StaysAbove(x, "wizard-over-raised-main", wizard, run.Main()) && all;
    all = StaysAbove(x, "presets-over-raised-main", presets, run.Main()) && all;
    presets->Close();

    // A tool window opened from the main menu comes up in front of the main window, and stays
    // there once its file dialogs closed: the second one, opened by the tool once the first
    // was answered, is the tool's too.
    wizard->Close();
    TForm* convert = run.Windows().fConvert;
    all = OpenFromMenu(x, run.Main(), "&Wav && Mp3", "&Convert Mp3 to Wave", convert) && all;
    all = StaysInFront(x, "convert-opened", convert->Widget(), run.Main()->Widget()) && all;
    all = Probe(x, convert, "btnConvert",
                {{"convert-file-dialog", ChooseFile(x, wave)}, {"convert-target-dialog", Dismiss}}) && all;
    all = StaysInFront(x, "convert-after-dialog", convert->Widget(), run.Main()->Widget()) && all;
    convert->Close();
    // Likewise beside the encoder's window, which stays on top.
    TForm* encode = run.Windows().fEncode;
    TForm* normalize = run.Windows().fNormalize;
    all = OpenFromMenu(x, run.Main(), "&Wav && Mp3", "Convert Wave to &Mp3", encode) && all;
    all = OpenFromMenu(x, run.Main(), "&Wav && Mp3", "&Normalize Wave File", normalize) && all;
    all = StaysInFront(x, "normalize-opened", normalize->Widget(), run.Main()->Widget()) && all;
    all = Probe(x, normalize, "btnFile",
                {{"normalize-file-dialog", ChooseFile(x, wave)}, {"normalize-target-dialog", Dismiss}}) && all;
    all = StaysInFront(x, "normalize-after-dialog", normalize->Widget(), run.Main()->Widget()) && all;
    // The screen as the user sees it now, for a person to look at.
    QGuiApplication::primaryScreen()
        ->grabWindow(0)
        .save(QString::fromStdString(apptest::OutputFolder() + "/box-stacking-" +
                                     (windowManager ? "window-manager" : "no-window-manager") + ".png"));
    InstallFormsServices(fakes);
    return all ? 0 : 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}
