/*
 * Builds the disc the ripper tests share, points the CD library at its image through environment
 * variables, and opens the main window on it. Opening drives time by hand: the manual clock is
 * advanced, then Settle serves Qt's events and the thread messages in turn, and WaitForDriveReads
 * blocks until the form is no longer busy with the drive reads on its worker. When the device list
 * holds more than one entry, the last one is selected and the reads are awaited again before one
 * more status tick.
 */
#include "ripper/scene/discgrab_scene.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QWidget>

#include "platform/forms/controls_lists.h"
#include "platform/forms/driver/fake_services.h"
#include "platform/win/messages.h"
#include "ripper/cd_main_form.h"

namespace ripperscene {

cddatest::DiscSpec RipperDisc() {
  cddatest::DiscSpec Spec;
  Spec.Title = "Songs of Testing";
  Spec.Performer = "The Fixtures";
  Spec.Catalog = "0123456789012";
  // Only the last entry, the 20-frame data track, has false in its second field; the empty strings
  // give a track with no text and no ISRC.
  Spec.Tracks = {
      {37, true, "Opening Frame", "The Fixtures", "USABC0000001", false, true},
      {53, true, "Odd Lengths", "Guest Singer", "USABC0000002", true, false},
      {41, true, "", "", "", false, true},
      {29, true, "Short One", "", "USABC0000004", false, false},
      {61, true, "Fifth Element", "", "", false, true},
      {33, true, "Sixth Sense", "", "USABC0000006", false, true},
      {47, true, "Seventh Heaven", "", "USABC0000007", true, true},
      {20, false, "", "", "", false, false},
  };
  return Spec;
}

std::string BuildProgramFolder() {
  char Exe[4096] = {};
  // readlink does not add a terminating zero, so one byte is kept spare and the length N is used;
  // a failed read gives an empty folder.
  const ssize_t N = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (N <= 0) return {};
  // Two levels above the executable, then bin: an executable at /b/tests/t gives /b/bin.
  return (std::filesystem::path(std::string(Exe, static_cast<std::size_t>(N))).parent_path().parent_path() / "bin")
      .string();
}

void UseImage(const cddatest::DiscImage& Image) {
  // The last argument 1 replaces any value already in the environment.
  setenv("AURALUX_HOME", BuildProgramFolder().c_str(), 1);
  setenv("AURALUX_CD_IMAGES", Image.CuePath.c_str(), 1);
}

static void Settle() {
  // Each round serves Qt's events and then the thread messages, so work that one side posts for
  // the other is handled in a later round.
  for (int I = 0; I < 3; ++I) {
    QCoreApplication::processEvents();
    ProcessThreadMessages();
  }
}

bool WaitForDriveReads(TCDMainForm* Form) {
  // PumpMainLoop gives up after 20000 ms; Settle then handles what the last read posted before
  // IsBusy is checked again.
  PumpMainLoop(20000, [Form] { return !Form->IsBusy(); });
  Settle();
  return !Form->IsBusy();
}

TCDMainForm* OpenMainWindow(TComponent* Owner, formstest::ManualClock& Clock) {
  auto* Form = new TCDMainForm(Owner);
  Form->AfterConstruction();
  // The first one-second tick selects the drive and starts its reads.
  Clock.Advance(1000);
  Settle();
  WaitForDriveReads(Form);
  auto* Devices = FindControl<TComboBox>(Form, "DevCombo");
  const int Last = Devices->Items().Count() - 1;
  // Last is at most 0 when the list holds one entry or none, so there is no other device to switch
  // to.
  if (Last > 0 && Devices->GetItemIndex() != Last) {
    Devices->UserSelect(Last);
    Settle();
    WaitForDriveReads(Form);
  }
  // One tick of the status poll sets the buttons for the drive's state.
  Clock.Advance(500);
  Settle();
  return Form;
}

QImage Grab(TForm* Form) {
  // The form is shown and settled before grabbing, so its widget has been laid out.
  Form->Show();
  Settle();
  return Form->Widget()->grab().toImage();
}

}  // namespace ripperscene
