// Grabs the gallery window on whatever display Qt was given and writes it to a PNG:
//   forms_gallery_grab <out.png> [<skin file>]
// Used by the tests to see the window on a real X server. Time stands still (a manual
// clock), so animated controls show their first frame as they do in the tests.
#include "platform/forms/application.h"
#include "platform/forms/driver/fake_services.h"
#include "platform/forms/driver/grab_tool.h"
#include "platform/forms/gallery/gallery_form.h"
#include "platform/forms/skin.h"

// Font and desktop-bus libraries keep caches for the life of the process; on an X
// server Qt also talks to the desktop bus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  return formstest::RunGrabTool(argc, argv, "<out.png> [<skin file>]", 1, [&](const char* Png) {
    formstest::ManualClock clock;
    TFormsServices services;
    services.Clock = &clock;
    InstallFormsServices(services);
    TComponentPtr<TApplication> app(new TApplication());
    if (argc == 3) (new TSkinData(app.get()))->SetSkinFile(argv[2]);
    auto* form = app->CreateForm<TGalleryForm>();
    return formstest::SavePicture(GrabForm(form), Png);
  });
}
