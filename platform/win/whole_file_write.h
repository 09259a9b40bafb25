#pragma once
// Writing a user's file whole or not at all. A run that makes a file (a render, a recording,
// an encode, a ripped track, a normalised or converted copy) writes into a temporary file
// beside the target (see file_replace.h for its name) and puts it in place only when it is
// complete; until then, and whatever ends the run, the target stays exactly as it was.
//
//   TWholeFileWrite Write;
//   if (int Error = Write.Begin(Target)) ...;    // reserves the temporary
//   ... the sink writes Write.TemporaryName() and closes it ...
//   if (int Error = Write.Commit(TReplace::IfConfirmed)) ...;  // or Discard()
//
// Discard (also run by the destructor) removes the temporary and nothing else: a file the run
// did not create is never deleted. Temporaries of ended processes beside the target are swept
// by Begin. One object is used by one thread at a time.

#include <string>
#include <vector>

class TWholeFileWrite {
 public:
  // Whether Commit may replace a file that is at the target when it puts the new one there.
  enum class TReplace {
    Always,     // the user named the target in a save dialog and agreed to replace it
    Never       // the target must not exist: Commit refuses with EEXIST and keeps the temporary
  };

  TWholeFileWrite() = default;
  ~TWholeFileWrite() { Discard(); }
  TWholeFileWrite(const TWholeFileWrite&) = delete;
  TWholeFileWrite& operator=(const TWholeFileWrite&) = delete;

  // Reserves a new, empty temporary file beside Target (a symbolic link at the target is
  // followed: its target gets the file). 0, or the errno value (ENOENT for a missing folder,
  // EACCES or EROFS for one that can't be written, EISDIR for a folder at the target). A
  // reservation still held is discarded first.
  int Begin(const std::string& Target);

  // Renames the temporary over the target once the sink has closed it. It is flushed to the
  // disk first; over an existing file it takes that file's permission bits. 0, or the errno
  // value (the temporary is then still there, for Discard or another Commit).
  int Commit(TReplace Replace);

  // Removes the temporary, if one is held.
  void Discard();

  bool Active() const { return !temporary_.empty(); }
  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;
};

// A text for a message about a failed write: the errno value in words, with the cases a user
// meets named plainly ("the disk is full", "no permission to write there", ...).
std::string WriteFailureText(int Error);

// The question whether files at Targets that the user did not name may be replaced, naming
// the first of them: one question for a run, however many there are.
std::string ReplaceQuestionText(const std::vector<std::string>& Targets);
