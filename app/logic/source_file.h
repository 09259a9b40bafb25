#pragma once
// The first step of every tool that reads a file the user chose: the file is taken, or it
// is refused at once, before anything is asked or written, with one box that names it and
// says why ("song.wav: has no samples.").
//
// Threads: the GUI thread (the box).

#include <functional>
#include <string>

// Runs Load, which names Source to the tool's reader and gives why the reader can't take
// it (empty: taken); a failure it raises is a refusal too. Empty when taken, else the
// refusal naming Source.
std::string SourceRefusal(const std::string& Source, const std::function<std::string()>& Load);
// The same; true when taken, otherwise the refusal shows and the result is false.
bool TakeSource(const std::string& Source, const std::function<std::string()>& Load);
