// The time from starting a program to its main window being mapped on an X server, for the
// real auralux program of the program folder and for a small Qt window program built beside
// it (bench/small_window), measured the same way, one after the other in each round.
//
// The X server is an Xvfb the benchmark starts on a display of its own (no window manager),
// or else the one DISPLAY names. The benchmark watches the root window for a top-level window
// being mapped that is not a frameless one (the splash), notes the time, and ends the program
// (SIGTERM, as a session's end would; SIGKILL when it does not end). Each program runs once
// first, untimed, so every timed run is a later start: auralux on the settings and data
// folders its first start left (temporary folders of the benchmark), on the virtual devices.
//
// Reported: the real program's time (the benchmark's time), the small program's time
// ("small_window_ms") and their ratio ("ratio"), over the rounds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ends a program: SIGTERM, then SIGKILL when it has not ended within Patience.
void EndProgram(pid_t Pid, std::chrono::milliseconds Patience = std::chrono::seconds(10)) {
  if (Pid <= 0) return;
  ::kill(Pid, SIGTERM);
  const Clock::time_point Deadline = Clock::now() + Patience;
  int Status = 0;
  while (::waitpid(Pid, &Status, WNOHANG) == 0) {
    if (Clock::now() > Deadline) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts Program with Arguments and the environment of this process changed by Changes
// ("NAME=value"); 0 when it cannot be started.
pid_t StartProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                   const std::vector<std::string>& Changes, posix_spawn_file_actions_t* Actions = nullptr) {
  std::vector<std::string> Environment;
  for (char** e = environ; *e; ++e) {
    const std::string Entry = *e;
    bool Replaced = false;
    for (const std::string& c : Changes) Replaced = Replaced || Entry.rfind(c.substr(0, c.find('=') + 1), 0) == 0;
    if (!Replaced) Environment.push_back(Entry);
  }
  Environment.insert(Environment.end(), Changes.begin(), Changes.end());
  std::vector<char*> Envp;
  for (std::string& e : Environment) Envp.push_back(e.data());
  Envp.push_back(nullptr);
  std::vector<std::string> Words{Program};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& w : Words) Argv.push_back(w.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (::posix_spawn(&Pid, Program.c_str(), Actions, nullptr, Argv.data(), Envp.data()) != 0) return 0;
  return Pid;
}

// The X server the programs show their windows on, and a connection that watches its root.
class TWatchedDisplay {
 public:
  TWatchedDisplay() {
    const std::string Xvfb = FindProgramOnSearchPath("Xvfb");
    if (!Xvfb.empty()) StartXvfb(Xvfb);
    if (name_.empty()) {
      const char* Display = std::getenv("DISPLAY");
      if (!Display || !*Display) return;
      name_ = Display;
    }
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t Mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &Mask);
    const char Name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* Atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof Name - 1, Name), nullptr);
    if (Atom) motifHints_ = Atom->atom;
    std::free(Atom);
    xcb_flush(connection_);
    ready_ = true;
  }

  ~TWatchedDisplay() {
    if (connection_) xcb_disconnect(connection_);
    EndProgram(server_);
  }

  bool Ready() const { return ready_; }
  const std::string& Name() const { return name_; }

  // Drops the notices of windows that came before.
  void Forget() {
    while (xcb_generic_event_t* Event = xcb_poll_for_event(connection_)) std::free(Event);
  }

  // The time the first decorated top-level window was mapped, or nothing when none was by
  // Deadline (or the server went away).
  std::optional<Clock::time_point> WaitForMainWindow(Clock::time_point Deadline) {
    const int Fd = xcb_get_file_descriptor(connection_);
    for (;;) {
      while (xcb_generic_event_t* Event = xcb_poll_for_event(connection_)) {
        const Clock::time_point Seen = Clock::now();
        const bool Map = (Event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const auto* Notice = reinterpret_cast<xcb_map_notify_event_t*>(Event);
        const bool TopLevel = Map && Notice->event == root_ && !Notice->override_redirect;
        const xcb_window_t Window = TopLevel ? Notice->window : 0;
        std::free(Event);
        if (TopLevel && !Frameless(Window)) return Seen;
      }
      if (xcb_connection_has_error(connection_)) return std::nullopt;
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (Left <= 0) return std::nullopt;
      pollfd Wait{Fd, POLLIN, 0};
      ::poll(&Wait, 1, static_cast<int>(Left));
    }
  }

 private:
  // Starts Xvfb on a display it chooses and waits until it says which.
  void StartXvfb(const std::string& Xvfb) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    server_ = StartProgram(Xvfb,
                           {"-displayfd", std::to_string(Pipe[1]), "-screen", "0", "1280x1024x24", "-dpi", "96",
                            "-nolisten", "tcp"},
                           {}, &Actions);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    std::string Number;
    pollfd Wait{Pipe[0], POLLIN, 0};
    char c = 0;
    while (server_ > 0 && ::poll(&Wait, 1, 10000) == 1 && ::read(Pipe[0], &c, 1) == 1 && c != '\n') Number += c;
    ::close(Pipe[0]);
    if (!Number.empty()) name_ = ":" + Number;
  }

  // Whether the window asks for no frame (the Motif hints' decorations flag set, none given).
  bool Frameless(xcb_window_t Window) {
    if (motifHints_ == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* Reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, Window, motifHints_, XCB_ATOM_ANY, 0, 5), nullptr);
    bool Result = false;
    if (Reply && Reply->format == 32 && xcb_get_property_value_length(Reply) >= 12) {
      const auto* Hints = static_cast<const std::uint32_t*>(xcb_get_property_value(Reply));
      Result = (Hints[0] & 2u) != 0 && Hints[2] == 0;
    }
    std::free(Reply);
    return Result;
  }

  std::string name_;
  pid_t server_ = 0;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t motifHints_ = XCB_ATOM_NONE;
  bool ready_ = false;
};

// Starts Program on Display, waits for its main window and ends it; the seconds from the
// start to the window, or nothing when no window came within half a minute.
std::optional<double> TimeToMainWindow(TWatchedDisplay& Display, const std::string& Program,
                                       const std::filesystem::path& Folders) {
  Display.Forget();
  // What the programs print (Qt's notes on the session) would cross the benchmark's table.
  posix_spawn_file_actions_t Quiet;
  posix_spawn_file_actions_init(&Quiet);
  posix_spawn_file_actions_addopen(&Quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Quiet, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point Start = Clock::now();
  const pid_t Pid = StartProgram(Program, {},
                                 {"DISPLAY=" + Display.Name(), "QT_QPA_PLATFORM=xcb", "AURALUX_AUDIO=virtual",
                                  "AURALUX_CONFIG_DIR=" + (Folders / "config").string(),
                                  "AURALUX_DATA_DIR=" + (Folders / "data").string()},
                                 &Quiet);
  posix_spawn_file_actions_destroy(&Quiet);
  if (Pid <= 0) return std::nullopt;
  const std::optional<Clock::time_point> Mapped = Display.WaitForMainWindow(Start + std::chrono::seconds(30));
  EndProgram(Pid);
  if (!Mapped) return std::nullopt;
  return std::chrono::duration<double>(*Mapped - Start).count();
}

void BM_MainWindowOnXServer(benchmark::State& State) {
  const std::string Real = ProgramFolder() + "/auralux";
  const std::string Small = ProgramFolder() + "/small_qt_window";
  if (::access(Real.c_str(), X_OK) != 0 || ::access(Small.c_str(), X_OK) != 0) {
    State.SkipWithError("auralux or small_qt_window is missing from the program folder");
    return;
  }
  TWatchedDisplay Display;
  if (!Display.Ready()) {
    State.SkipWithError("no X server: neither Xvfb on the search path nor DISPLAY");
    return;
  }
  const std::filesystem::path Folders =
      std::filesystem::temp_directory_path() / ("auralux-first-window-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folders);
  // The first starts: the user's folders are made and filled, the font caches warmed.
  if (!TimeToMainWindow(Display, Real, Folders) || !TimeToMainWindow(Display, Small, Folders)) {
    std::filesystem::remove_all(Folders);
    State.SkipWithError("a program showed no main window on the X server");
    return;
  }
  double RealSum = 0, SmallSum = 0;
  for (auto _ : State) {
    const std::optional<double> SmallTime = TimeToMainWindow(Display, Small, Folders);
    const std::optional<double> RealTime = TimeToMainWindow(Display, Real, Folders);
    if (!SmallTime || !RealTime) {
      State.SkipWithError("a program showed no main window on the X server");
      break;
    }
    RealSum += *RealTime;
    SmallSum += *SmallTime;
    State.SetIterationTime(*RealTime);
  }
  std::filesystem::remove_all(Folders);
  if (SmallSum > 0) {
    State.counters["small_window_ms"] = benchmark::Counter(SmallSum * 1e3, benchmark::Counter::kAvgIterations);
    State.counters["ratio"] = RealSum / SmallSum;
  }
}
BENCHMARK(BM_MainWindowOnXServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
