// Grabs the ripper's main window, on the test disc, on whatever display Qt was given:
//   discgrab_grab <out.png>
// Used by the tests to see the window on a real X server. Time stands still (a manual
// clock) but for the first second, after which the window has shown the disc.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <string>

#include <QGuiApplication>

#include "platform/forms/application.h"
#include "platform/forms/driver/fake_services.h"
#include "platform/vcl/exceptions.h"
#include "ripper/cd_main_form.h"
#include "ripper/scene/discgrab_scene.h"
#include "ripper/discgrab_startup.h"

// Font and desktop-bus libraries keep caches for the life of the process; on an X
// server Qt also talks to the desktop bus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
    return 2;
  }
  try {
    char Pattern[] = "/tmp/discgrab-grab-XXXXXX";
    if (mkdtemp(Pattern) == nullptr) return 1;
    struct TRemove {
      std::string Path;
      ~TRemove() { std::filesystem::remove_all(Path); }
    } Folder{Pattern};
    const cddatest::DiscImage Image = cddatest::WriteDiscImage(Folder.Path, "disc", ripperscene::RipperDisc());
    ripperscene::UseImage(Image);
    formstest::ManualClock Clock;
    formstest::FakeCursor Cursor;
    TFormsServices Services;
    Services.Clock = &Clock;
    Services.Cursor = &Cursor;
    InstallFormsServices(Services);
    TComponentPtr<TApplication> App(new TApplication());
    App->SetTitle("Trackpull");
    InitializeDiscGrab();
    TCDMainForm* Form = ripperscene::OpenMainWindow(App.get(), Clock);
    const QImage Picture = ripperscene::Grab(Form);
    if (!Picture.save(QString::fromLocal8Bit(argv[1]))) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("%s: %dx%d on %s\n", argv[1], Picture.width(), Picture.height(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    return 0;
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}
