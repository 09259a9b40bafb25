// Grabs the ripper's main window, on the test disc, on whatever display Qt was given:
//   discgrab_grab <out.png>
// Used by the tests to see the window on a real X server. Time stands still (a manual
// clock) but for the first second, after which the window has shown the disc.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/forms/application.h"
#include "platform/forms/driver/fake_services.h"
#include "platform/forms/driver/grab_tool.h"
#include "ripper/cd_main_form.h"
#include "ripper/scene/discgrab_scene.h"
#include "ripper/discgrab_startup.h"

// Font and desktop-bus libraries keep caches for the life of the process; on an X
// server Qt also talks to the desktop bus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  return formstest::RunGrabTool(argc, argv, "<out.png>", 0, [](const char* Png) {
    char Pattern[] = "/tmp/discgrab-grab-XXXXXX";
    if (mkdtemp(Pattern) == nullptr) throw std::runtime_error("cannot make a folder for the disc image");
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
    return formstest::SavePicture(ripperscene::Grab(Form), Png);
  });
}
