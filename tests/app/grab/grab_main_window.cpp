// Starts the main program on whatever display Qt was given, runs real time on a 1 kHz tone
// over the virtual cable for a second, and writes the main window to a PNG:
//   main_window_grab <out.png>
// Used by the tests to see the window on a real X server.
#include "app/windows/main_form.h"
#include "app/support/program_fixture.h"
#include "platform/forms/driver/grab_tool.h"

int main(int argc, char** argv) {
  return formstest::RunGrabTool(argc, argv, "<out.png>", 0, [](const char* Png) {
    apptest::TProgramFolders folders;
    QImage image;
    {
      apptest::TProgramRun run;
      apptest::PrepareTone(run);
      image = apptest::GrabMainWindow(run);
    }
    return formstest::SavePicture(image, Png);
  });
}
