// One start of the plug-in under a host window on the X server DISPLAY names, as the main
// program starts it: the plug-in is initialised while the host's window is still being made,
// the host shows, and once the plug-in's window has settled where the server (and a window
// manager) put it, the plug-in quits, which stores its place:
//   plugin_place [--window-manager] [--decorated] [--stored X,Y] [--host-at X,Y] [--move-host DX,DY] [--open]
// With --window-manager it first waits (ten seconds at most) for a window manager to run on
// the server; with --decorated the window manager is asked to give the plug-in's window a
// title bar and borders, as a user can from the window manager's menu; with --stored the
// plug-in's store holds the place X,Y before the start; --host-at is where the host asks its
// frame to be (0,0 without it); with --move-host the host's frame is moved by DX,DY once the
// plug-in's window has settled, and the plug-in quits once that window has settled again;
// with --open the window's Presets and About buttons are clicked with the server's pointer,
// one after the other, and each window they open is closed once it has settled. It writes
// one line,
//   frame=<x>,<y>,<w>x<h> client=<x>,<y> screen=<w>x<h> stored=<x>,<y> host=<x>,<y>
//     [moved=<x>,<y> host=<x>,<y>] [presets=<x>,<y>,<w>x<h> about=<x>,<y>,<w>x<h>]
// the plug-in window's frame (its own window without a window manager) and client area on
// the screen, the place stored once it quit and the host's frame's top-left corner where the
// window settled; after a move of the host, the plug-in window's frame's top-left corner and
// the host's where they settled then; the frames of the presets dialog and the about box
// where they settled. Exit code 0 when the window showed.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "outside/include/dsp_module.h"
#include "plugin/stored_settings.h"
#include "support/x_server.h"

namespace {

using testsupport::TXServer;

// The plug-in's window, which the plug-in makes of its own: found through Qt alone.
QWidget* PlugInWindow(const QWidget* Host) {
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W != Host && W->windowTitle().startsWith(QLatin1String("Vivifier"))) return W;
  return nullptr;
}

// Serves the event loop until Done() or Ms milliseconds have passed; Done() at the end.
template <class TDone>
bool ServeUntil(int Ms, TDone Done) {
  QElapsedTimer since;
  since.start();
  while (!Done() && since.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

// Serves the event loop until W's frame and client area have stood still for a second: a
// window manager frames, places and decorates a window some time after it maps.
void SettleOn(const TXServer& X, xcb_window_t W) {
  QElapsedTimer still, since;
  still.start();
  since.start();
  QRect frame = X.Frame(W), client = X.Client(W);
  while (still.elapsed() < 1000 && since.elapsed() < 15000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QRect f = X.Frame(W), c = X.Client(W);
    if (f != frame || c != client) {
      frame = f;
      client = c;
      still.restart();
    }
  }
}

// Clicks the first button with the server's pointer at the global point At, which opens a
// top-level window titled Title other than Clicked, the window clicked (a modal one runs its
// own event loop, which the checks here are served by); answers that window's frame once it
// has stood still for a second, and closes it: gone from the screen, it takes no later click.
// A click a loaded server lost is given again every few seconds until the window opens (a
// button that opens a window opens that one window however often it is clicked).
QRect OpenedByClick(const TXServer& X, const QWidget* Clicked, QPoint At, const QString& Title) {
  QRect settled;
  xcb_window_t settledId = XCB_NONE;
  bool done = false;
  QRect frame;
  QElapsedTimer still, since, clicked;
  since.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* opened = nullptr;
    for (QWidget* W : QApplication::topLevelWidgets())
      if (W != Clicked && W->isVisible() && W->windowTitle() == Title) opened = W;
    if (since.elapsed() > 40000) done = true;
    if (!opened && !done && clicked.elapsed() > 3000) {
      X.MovePointer(At.x(), At.y());
      X.Click();
      clicked.restart();
    }
    if (!opened || done) return;
    const auto id = static_cast<xcb_window_t>(opened->winId());
    const QRect f = X.Viewable(id) ? X.Frame(id) : QRect();
    if (f != frame || !still.isValid()) {
      frame = f;
      still.restart();
    } else if (f.isValid() && still.elapsed() >= 1000) {
      settled = f;
      settledId = id;
      done = true;
      opened->close();
    }
  });
  poll.start(20);
  X.MovePointer(At.x(), At.y());
  X.Click();
  clicked.start();
  ServeUntil(60000, [&] { return done; });
  ServeUntil(30000, [&] { return settledId == XCB_NONE || !X.Viewable(settledId); });
  if (!settled.isValid()) throw std::runtime_error("\"" + Title.toStdString() + "\" never settled");
  return settled;
}

std::string Written(const QRect& R) {
  return std::to_string(R.x()) + "," + std::to_string(R.y()) + "," + std::to_string(R.width()) + "x" +
         std::to_string(R.height());
}

}  // namespace

int main(int argc, char** argv) {
  bool windowManager = false, decorated = false;
  bool stored = false, moveHost = false, open = false;
  int storedX = 0, storedY = 0, hostX = 0, hostY = 0, moveX = 0, moveY = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window-manager") == 0) {
      windowManager = true;
    } else if (std::strcmp(argv[i], "--decorated") == 0) {
      decorated = true;
    } else if (std::strcmp(argv[i], "--stored") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%d,%d", &storedX, &storedY) == 2) {
      stored = true;
      ++i;
    } else if (std::strcmp(argv[i], "--host-at") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%d,%d", &hostX, &hostY) == 2) {
      ++i;
    } else if (std::strcmp(argv[i], "--move-host") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%d,%d", &moveX, &moveY) == 2) {
      moveHost = true;
      ++i;
    } else if (std::strcmp(argv[i], "--open") == 0) {
      open = true;
    } else {
      std::fprintf(stderr, "usage: %s [--window-manager] [--decorated] [--stored X,Y] [--host-at X,Y] [--move-host DX,DY] [--open]\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    const TXServer x;
    if (windowManager) {
      QElapsedTimer since;
      since.start();
      while (!x.WindowManagerRuns()) {
        if (since.elapsed() > 10000) throw std::runtime_error("no window manager runs");
        usleep(50000);
      }
    }
    if (stored) {
      HKEY key = plugintest::OpenSettingsKey();
      if (!key || !plugintest::PutDword(key, "Window X", storedX) || !plugintest::PutDword(key, "Window Y", storedY))
        throw std::runtime_error("cannot store the place");
      RegCloseKey(key);
    }
    QApplication app(argc, argv);
    QWidget host;
    host.setWindowTitle("Host");
    // Placed as the main program places its window: the frame's top-left, then the size.
    host.move(hostX, hostY);
    host.resize(1023, 700);

    void* library = ::dlopen(PLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(::dlerror());
    auto entry = reinterpret_cast<winampDSPGetHeaderType>(::dlsym(library, "winampDSPGetHeader2"));
    if (!entry) throw std::runtime_error("no entry");
    winampDSPModule* module = entry()->getModule(0);
    module->hwndParent = &host;
    module->hDllInstance = library;
    module->Init(module);
    QWidget* window = PlugInWindow(&host);
    if (!window) throw std::runtime_error("the plug-in made no window");
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (decorated) x.Decorate(id);
    host.show();
    if (!ServeUntil(30000, [&] { return x.Viewable(id); })) throw std::runtime_error("the plug-in's window never showed");
    const auto hostId = static_cast<xcb_window_t>(host.winId());
    SettleOn(x, id);
    const QRect frame = x.Frame(id), client = x.Client(id), screen = x.Screen();
    const QPoint hostFrame = x.Frame(hostId).topLeft();
    std::string moved;
    if (moveHost) {
      // As a user's drag ends: the host's frame stands at its new place; the plug-in's window
      // then has all the time it needs to come after it.
      const QPoint to = hostFrame + QPoint(moveX, moveY);
      host.move(to);
      if (!ServeUntil(30000, [&] { return x.Frame(hostId).topLeft() == to; }))
        throw std::runtime_error("the host did not move");
      SettleOn(x, id);
      const QPoint at = x.Frame(id).topLeft(), hostAt = x.Frame(hostId).topLeft();
      moved = " moved=" + std::to_string(at.x()) + "," + std::to_string(at.y()) + " host=" + std::to_string(hostAt.x()) +
              "," + std::to_string(hostAt.y());
    }
    if (open) {
      // The buttons' row in the window's client area: Presets at 115..160, About at 216..261.
      const QPoint row = x.Client(id).topLeft() + QPoint(0, 215);
      moved += " presets=" + Written(OpenedByClick(x, window, row + QPoint(137, 0), QStringLiteral("Lustrane Presets")));
      moved += " about=" + Written(OpenedByClick(x, window, row + QPoint(238, 0), QStringLiteral("Vivifier 0.17")));
    }
    module->Quit(module);
    module->hwndParent = nullptr;
    ::dlclose(library);
    std::printf("frame=%d,%d,%dx%d client=%d,%d screen=%dx%d stored=%lld,%lld host=%d,%d%s\n", frame.x(), frame.y(),
                frame.width(), frame.height(), client.x(), client.y(), screen.width(), screen.height(),
                static_cast<long long>(static_cast<std::int32_t>(plugintest::StoredDword("Window X"))),
                static_cast<long long>(static_cast<std::int32_t>(plugintest::StoredDword("Window Y"))), hostFrame.x(),
                hostFrame.y(), moved.c_str());
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}
