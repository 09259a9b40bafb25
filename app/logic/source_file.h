#pragma once
// The first step of every tool that reads a file the user chose: the file is taken, or it
// is refused at once, before anything is asked or written, with one box that names it and
// says why ("song.wav: has no samples.").
//
// Threads: the GUI thread (the box).

#include <functional>
#include <string>

class TAudioChain;
class TMMAudioFile;
struct WAVEFORMATEX;

// Runs Load, which names Source to the tool's reader and gives why the reader can't take
// it (empty: taken); a failure it raises is a refusal too. Empty when taken, else the
// refusal naming Source.
std::string SourceRefusal(const std::string& Source, const std::function<std::string()>& Load);
// The same; true when taken, otherwise the refusal shows and the result is false.
bool TakeSource(const std::string& Source, const std::function<std::string()>& Load);

// A Load for the above, for a Source whose chain behind would refuse a format in words of
// its own: Name is first read by a source of its own, behind which nothing refuses it, and
// its format as that source delivers it goes to FormatRefusal (empty: the tool takes it);
// only then does Source take Name. Why it can't be taken, or empty when Source holds it.
std::string LoadCheckedSource(TMMAudioFile& Source, const std::string& Name,
                              const std::function<std::string(const WAVEFORMATEX&)>& FormatRefusal);

// The first step of every window that loads the file source of the player's roads (play
// and refresh, through the plug-in and the equalizer, which filter 16-bit PCM of one or two
// channels; the source widens 8-bit PCM to it). When the source is linked into a road (file
// play or refresh), that road's drivers close first, so nothing pulls it while its file
// changes; a road that does not read it (real time, input view, recording, the play list)
// runs on untouched. The source takes Name when the player's roads can play all of it, and
// otherwise is left without a file and one box names Name and says why ("song.wav: 24-bit:
// only 8-bit and 16-bit PCM can be played."). True when taken.
bool TakePlayerFile(TAudioChain& Chain, const std::string& Name);

// Before a road opens the file source of the player's roads (play, loop, refresh): the
// source's file met as it is now. As it was when the source took it, it stays as it is.
// Changed on the disk since (its size, times or inode), the chain's drivers close and it is
// taken afresh as TakePlayerFile takes a file, with its new format and length, and announced
// as a new file (TAudioChain::FileLoaded), so what shows the source's file shows the new one;
// or it is refused with one box that names it ("song.wav: 24-bit: only 8-bit and 16-bit PCM
// can be played.", "song.wav: is no longer there.") and the source is left without a file.
// True when the source holds its file as it is now; false without a file, and no box then.
bool MeetPlayerFile(TAudioChain& Chain);

// Before a road of the player opens the file source: true when the source holds Shown, the
// file the player shows, as it is now on the disk (MeetPlayerFile). Otherwise false: with
// the box NoFileText when the player shows none or the source lost it behind its back (a
// failed load from the batch window), with MeetPlayerFile's box when it was refused.
bool PlayerFileReady(TAudioChain& Chain, const std::string& Shown, const std::string& NoFileText);

// When Source's stream ended because its file changed on the disk while it was played
// (TMMCustomAudioFile::TakeFileChange, which this takes): the text of that play's one box
// ("song.wav: changed while it was played."); otherwise empty.
std::string TakePlayChange(TMMAudioFile& Source);
// After a play road's output stopped or a play list's port closed: when Source's stream
// ended because its file changed on the disk while it was played (TMMCustomAudioFile::
// TakeFileChange, which this takes), the one box of that play names it ("song.wav: changed
// while it was played.") and the result is true; otherwise no box and false. Heard false (a
// play the player's Stop muted) takes the change without a box: nothing the user hears
// ended, and the next Play meets the file (MeetPlayerFile).
bool TellPlayChange(TMMAudioFile& Source, bool Heard);
