#pragma once
// The end of a session (a logout, a shutdown, a `kill`, Ctrl+C in a terminal) as the user's
// own close: SIGTERM, SIGINT and SIGHUP close the open modal windows as Cancel would and the
// main form as its close box does, so its OnClose runs with its saves, the devices close
// and files are finished before the loop ends and main returns. A second of these signals
// while that close runs ends the process at once, as the signal would without us.
//
// Such a close never waits for a person: from the signal on, a message box writes its text
// to standard error instead of showing, and is answered as closing it would; a file, folder
// or colour dialog is cancelled. A box on that road makes the application's exit code 1, so
// whoever ended the session learns that not everything was saved.
//
// The handler only writes the signal's number into a pipe (and puts the signals back to
// their default action); the GUI thread reads it through the Qt loop, so the close runs
// on the GUI thread between two events, like a click.

// Installs the handlers and the pipe's reader into the running QApplication. Once per
// process, before TApplication::Run; GUI thread.
void CloseOnTerminationSignals();
