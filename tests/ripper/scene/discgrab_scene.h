#pragma once
// The scene the ripper's window tests and pictures share: a disc image written by the test
// (CD-Text, ISRCs, flags, odd lengths, a data track at the end) as the only image drive of
// the CD library built beside the program, and the main window opened on it.

#include <string>

#include <QImage>

#include "outside/cdda/disc_image.h"

class TCDMainForm;
class TForm;
class TComponent;
namespace formstest {
class ManualClock;
}

namespace ripperscene {

// Eight tracks: seven audio tracks of 37, 53, 41, 29, 61, 33 and 47 frames, then a data
// track of 20.
cddatest::DiscSpec RipperDisc();

// The program folder of the build (where the CD library lies).
std::string BuildProgramFolder();

// Points the CD library at the image (AURALUX_HOME, AURALUX_CD_IMAGES).
void UseImage(const cddatest::DiscImage& Image);

// Makes the main window (not the application's main form, so closing it frees it), lets
// its first one-second tick select the image drive (the last device) and show the disc,
// and its status poll tick once.
TCDMainForm* OpenMainWindow(TComponent* Owner, formstest::ManualClock& Clock);

// Serves the GUI thread's queue until the window's reads of the drive (they run on a
// worker) have been shown; false when they are still going after 20 s.
bool WaitForDriveReads(TCDMainForm* Form);

// Shows Form's widget, lets it lay itself out and paints it into an image.
QImage Grab(TForm* Form);

}  // namespace ripperscene
