/*
 * Keeps the process-wide registry of file classes as a mutex-guarded vector in probe order, plus
 * the helpers built on it. These helpers check existence on disk first and then through each
 * class, find a class by type and build the open-dialog filter text. Readers copy the class list
 * under the lock and walk the copy unlocked, so class callbacks run without the registry lock
 * held. The file also holds the base component's format queries, its change notification and the
 * change-reason text.
 */
#include "media/custom_file.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "media/file_refusal.h"

namespace {

// Order is kept as given at registration. An entry with a negative order is never the point a new
// entry is inserted before.
struct TRegisterRec {
  const TMMFileClass* Class;
  std::int32_t Order;
};

struct TFileClassRegistry {
  std::mutex Lock;
  std::vector<TRegisterRec> Entries;
};

TFileClassRegistry& Registry() {
  static TFileClassRegistry Instance;
  return Instance;
}

}  // namespace

std::int32_t TMMCustomFile::GetSampleRate() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? static_cast<std::int32_t>(F->nSamplesPerSec) : 0;
}

std::int32_t TMMCustomFile::GetChannels() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? F->nChannels : 0;
}

void TMMCustomFile::Changed() {
  if (OnChange) OnChange(this);
  if (OnChanged) OnChanged(this);
}

void RegisterFileClass(const TMMFileClass* Class, std::int32_t Order) {
  if (!Class) return;
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // Duplicates are detected by name, not by pointer.
  for (const TRegisterRec& E : R.Entries)
    if (E.Class->Name == Class->Name) return;
  // Example: with entries of orders 2, 4 and 6 and a new order of 4, the first order above 4 is 6,
  // so the new entry goes after the existing 4 and before 6.
  const auto At = std::find_if(R.Entries.begin(), R.Entries.end(),
                               [Order](const TRegisterRec& E) { return E.Order >= 0 && E.Order > Order; });
  R.Entries.insert(At, TRegisterRec{Class, Order});
}

void UnregisterFileClass(const TMMFileClass* Class) {
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // Removal compares pointers, unlike the name check made when registering.
  std::erase_if(R.Entries, [Class](const TRegisterRec& E) { return E.Class == Class; });
}

std::vector<const TMMFileClass*> RegisteredFileClasses() {
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  std::vector<const TMMFileClass*> Classes;
  Classes.reserve(R.Entries.size());
  // A copy is handed out so that callers can call into classes without holding the lock.
  for (const TRegisterRec& E : R.Entries) Classes.push_back(E.Class);
  return Classes;
}

bool TMMCustomFile::Exists(const std::string& FileName) {
  std::error_code Ec;
  // The error_code overload keeps is_regular_file from throwing, so an error answers false.
  // Directories are not files here.
  return !FileName.empty() && std::filesystem::is_regular_file(FileName, Ec);
}

bool AudioFileExists(const std::string& FileName) {
  if (TMMCustomFile::Exists(FileName)) return true;
  // Classes that do not hide Exists answer with the base's disk check, so the disk is asked again
  // for them.
  for (const TMMFileClass* Class : RegisteredFileClasses())
    if (Class->Exists(FileName)) return true;
  return false;
}

std::string FileChangeReason(const std::string& Name, const TFileState& Loaded) {
  const TFileState Now = FileStateOf(Name);
  if (Now == Loaded) return {};
  if (Now == TFileState{}) return kNoLongerThereReason;
  return kChangedAfterLoadReason;
}

EMMFileChanged::EMMFileChanged(const std::string& Name)
    : Exception(FileRefusalText(Name, "changed while it was read")) {}

const TMMFileClass* FindFileClassByType(TMMAudioFileType Type) {
  for (const TMMFileClass* C : RegisteredFileClasses())
    if (C->FileType() == Type) return C;
  return nullptr;
}

void GetAudioFileFilter(bool WithAll, std::string& Filter) {
  const auto Classes = RegisteredFileClasses();
  Filter.clear();
  for (const TMMFileClass* C : Classes) {
    if (!Filter.empty()) Filter += '|';
    Filter += C->GetFilter();
  }
  // With one class, the all-files entry would only repeat that class's own entry.
  if (WithAll && Classes.size() > 1) {
    std::string Masks;
    ExtractFilterMasks(Filter, Masks);
    Filter = "All Audio Files (" + Masks + ")|" + Masks + "|" + Filter;
  }
}

void ExtractFilterMasks(const std::string& Filter, std::string& Masks) {
  Masks.clear();
  std::size_t Start = 0;
  // Start runs up to Filter.size() inclusive, so the part after the last bar is also visited. Odd
  // indices are the mask parts. Example: "Wave|*.wav|CD|*.cda|Wave|*.wav" gives "*.wav;*.cda".
  for (int Index = 0; Start <= Filter.size(); ++Index) {
    std::size_t Bar = Filter.find('|', Start);
    if (Bar == std::string::npos) Bar = Filter.size();
    const std::string Text = Filter.substr(Start, Bar - Start);
    // A part is skipped when its text already occurs anywhere in the masks gathered so far.
    if (Index % 2 == 1 && !Text.empty() && Masks.find(Text) == std::string::npos) {
      // No separator is added when the masks already end in one.
      if (!Masks.empty() && Masks.back() != ';') Masks += ';';
      Masks += Text;
    }
    Start = Bar + 1;
  }
}
