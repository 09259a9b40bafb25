// Grabs the gallery window on whatever display Qt was given and writes it to a PNG:
//   forms_gallery_grab <out.png> [<skin file>]
// Used by the tests to see the window on a real X server. Time stands still (a manual
// clock), so animated controls show their first frame as they do in the tests.
#include <cstdio>
#include <exception>
#include <string>

#include <QGuiApplication>

#include "platform/forms/application.h"
#include "platform/forms/driver/fake_services.h"
#include "platform/forms/gallery/gallery_form.h"
#include "platform/forms/skin.h"
#include "platform/vcl/exceptions.h"

// Font and desktop-bus libraries keep caches for the life of the process; on an X
// server Qt also talks to the desktop bus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <out.png> [<skin file>]\n", argv[0]);
    return 2;
  }
  try {
    formstest::ManualClock clock;
    TFormsServices services;
    services.Clock = &clock;
    InstallFormsServices(services);
    TComponentPtr<TApplication> app(new TApplication());
    if (argc == 3) (new TSkinData(app.get()))->SetSkinFile(argv[2]);
    auto* form = app->CreateForm<TGalleryForm>();
    const QImage image = GrabForm(form);
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("%s: %dx%d on %s\n", argv[1], image.width(), image.height(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
