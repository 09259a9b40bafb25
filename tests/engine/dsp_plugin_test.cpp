/*
 * Exercises the DSP plug-in host node against fake shared libraries, checking loading, module
 * selection, the Init/Quit life cycle, buffer processing on both the push path (BufferReady) and
 * the pull path (PullInto), and module sharing between nodes. TRig wires a fake source, the host
 * and a capture sink in 16-bit stereo at 44.1 kHz with 64-byte buffers. Ramp, Inverted and
 * FramesDoubled give the bytes each module is expected to return. TFakeLibrary opens the same
 * library as the host to read a call record, so tests can count Init, Quit, Clear and Process
 * calls. Processing needs LoadPlugIn, Open, SelectModule and InitModule in that order; sharing
 * nodes attach with ShareModuleOf before Open.
 */
#include "engine/dsp_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/fake_plugins/fake_calls.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/trigger.h"
#include "engine/wave_device_fixtures.h"
#include "support/loaded_library.h"
#include "support/raised_text.h"
#include "support/temp_dir.h"

namespace {

using namespace chaintest;

// Appends ".so" to a base name inside FAKE_PLUGIN_DIR, so "fake_dsp_pack" becomes
// "<dir>/fake_dsp_pack.so"; names that do not exist there still give a path, which is how the
// failed-load case is built.
std::string FakePath(const std::string& Name) { return std::string(FAKE_PLUGIN_DIR) + "/" + Name + ".so"; }

// The call record of a fake library. Holding the library open keeps the copy the host
// loads the same one, so the record counts the host's calls.
class TFakeLibrary : public testsupport::TLoadedLibrary {
 public:
  // Looks up the fakeDspCalls entry and, when present, resets the record it returns so counts
  // start at zero for each test; Calls() dereferences calls_ without a check, so it may only be
  // used when the entry was found.
  explicit TFakeLibrary(const std::string& Path) : TLoadedLibrary(Path) {
    const TFakeDspCallsEntry Entry = Function("fakeDspCalls");
    calls_ = Entry ? Entry() : nullptr;
    if (calls_) *calls_ = TFakeDspCalls{};
  }

  // Read live, so a test sees counts as they stand at each check, including calls made when a node
  // is freed.
  const TFakeDspCalls& Calls() const { return *calls_; }

 private:
  TFakeDspCalls* calls_ = nullptr;
};

// The fake Winamp library's modules, by index.
enum TWinampModule { kInvert, kDouble, kDrop, kInitFails, kThrows, kRounding, kOverclaim, kNoInit, kDelay };

constexpr DWORD kBufferBytes = 64;  // 16 stereo frames

std::vector<std::uint8_t> Ramp(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = static_cast<std::uint8_t>(I * 7 + 3);
  return Data;
}

std::vector<std::uint8_t> Inverted(std::vector<std::uint8_t> Data) {
  // Complements every byte, the output the invert modules must give; applying it twice returns the
  // input.
  for (auto& B : Data) B = static_cast<std::uint8_t>(~B);
  return Data;
}

// Every 4-byte frame twice.
std::vector<std::uint8_t> FramesDoubled(const std::vector<std::uint8_t>& Data) {
  // A trailing part shorter than 4 bytes is dropped; 64 input bytes (frames A, B, …) give 128 (A,
  // A, B, B, …).
  std::vector<std::uint8_t> Out;
  for (std::size_t F = 0; F + 4 <= Data.size(); F += 4)
    for (int Twice = 0; Twice < 2; ++Twice) Out.insert(Out.end(), Data.begin() + F, Data.begin() + F + 4);
  return Out;
}

// The test for the module life cycle checks that Init receives this exact value, proving the host
// hands the module what the installed lookup returns.
HWND FakeParentWindow(const TComponent*) { return reinterpret_cast<HWND>(0x5150); }

// A host node between a source and a capture sink, 16-bit stereo at 44.1 kHz.
struct TRig {
  // Declared first because Host and Sink, and Source in the constructor, are built with
  // Owner.get(); members initialise in declaration order. Destroying the rig frees the nodes,
  // which the life-cycle test relies on for its final Quit count.
  TComponentPtr<TComponent> Owner = MakeOwner();
  TFakeSource* Source;
  TMMDSPPlugin* Host = new TMMDSPPlugin(Owner.get());
  TCaptureSink* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);

  // WithFormat false leaves the source, and so the node, without a format; the pack-format and
  // 16-bit tests use it to reach the node's no-format behaviour.
  explicit TRig(std::vector<std::uint8_t> SourceData = {}, bool WithFormat = true)
      : Source(new TFakeSource(Owner.get(), "Source", nullptr, std::move(SourceData))) {
    Host->SetInput(Source);
    Host->SetOutput(Sink);
    if (WithFormat) {
      const WAVEFORMATEX Fmt = PcmFormat(2, 44100, 4);
      Source->SetWaveFormat(&Fmt);
    }
    // 64-byte buffers, i.e. 16 frames, which pack modules are told as their samples per buffer.
    Host->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
  }

  // Loads File, opens the node and initialises module Index.
  void Run(const std::string& File, int Index) {
    // ASSERT_TRUE inside a void helper returns only from Run, so the calling test goes on after a
    // failed load; callers that must stop check IsModuleActive.
    ASSERT_TRUE(Host->LoadPlugIn(File));
    Host->Open();
    Host->SelectModule(Index);
    Host->InitModule();
  }

  // A node of its own, 16-bit stereo at 44.1 kHz with buffers of Size bytes, sharing the
  // host's module, opened.
  TMMDSPPlugin* Sharer(DWORD Size = kBufferBytes) {
    // A standalone node with no input or output, given the format directly; ShareModuleOf must
    // precede Open so the node opens onto the host's module.
    auto* Node = new TMMDSPPlugin(Owner.get());
    const WAVEFORMATEX Fmt = PcmFormat(2, 44100, 4);
    Node->SetWaveFormat(&Fmt);
    Node->SetBufferSize(static_cast<std::int32_t>(Size));
    Node->ShareModuleOf(Host);
    Node->Open();
    return Node;
  }

  // Pushes Data in one buffer of Room bytes; returns what reached the sink.
  std::vector<std::uint8_t> Push(const std::vector<std::uint8_t>& Data, std::size_t Room = 0) {
    // Cleared so the result holds only this push's output.
    Sink->Captured.clear();
    // The buffer's length is the larger of Room and the data, so Room gives a module space to
    // write past the recorded bytes; with Room 128 and 64 bytes of data, the doubling module can
    // write 128, and the host must still cut the output back to 64.
    TTestBuffer Buffer(std::max(Room, Data.size()));
    std::memcpy(Buffer.Data.data(), Data.data(), Data.size());
    // Only the first Data.size() bytes count as recorded; the rest of the room is zero.
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Data.size());
    Host->BufferReady(Buffer.Hdr());
    return Sink->Captured;
  }

  // Pulls buffers until MoreBuffers comes back False (at most Limit pulls); returns all
  // bytes and the MoreBuffers of each pull.
  std::vector<std::uint8_t> PullAll(std::vector<bool>* MoreFlags = nullptr, int Limit = 100) {
    // Each pull appends only the dwBytesRecorded bytes; Limit bounds the loop so a source that
    // never ends cannot hang the test.
    std::vector<std::uint8_t> Out;
    TTestBuffer Buffer(kBufferBytes);
    for (int I = 0; I < Limit; ++I) {
      bool More = false;
      PullInto(Host, Buffer, More);
      Out.insert(Out.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
      if (MoreFlags) MoreFlags->push_back(More);
      // The pull that reports no more buffers is still recorded in MoreFlags before the loop ends.
      if (!More) break;
    }
    return Out;
  }
};

// Returns the text of an EMMPlugInError raised by Call, or "" when nothing is raised, which the
// failed-start test compares against directly.
std::string ErrorOf(const std::function<void()>& Call) { return testsupport::RaisedText<EMMPlugInError>(Call, ""); }

TEST(DSPPluginHost, LoadingReadsTheFirstEntryFoundAndLeavesNoOldLibraryBehind) {
  struct TCase {
    std::string File;
    bool Loads;
    std::string Description;
    std::int32_t Count;
    std::string FirstModule;
  };
  // Each case loads the nine-module fake first and then the case's file, so a failing load must
  // leave nothing loaded rather than keep the earlier library.
  const TCase Cases[] = {
      {FakePath("no_such_plugin"), false, "", 0, ""},
      // The first entry's header is too old; the later entry that would pass is not tried.
      {FakePath("fake_dsp_v15"), false, "", 0, ""},
      {FakePath("fake_dsp_v16"), true, "Versioned header", 1, "Versioned module"},
      {FakePath("fake_dsp_none"), true, "Counted header", 0, ""},
      {FakePath("fake_dsp_endless"), true, "Counted header", MaxPlugInModules, "Counted module"},
      {FakePath("fake_dsp_pack"), true, "Pack header", 2, "Pack invert"},
      {FakePath("fake_dsp_winamp"), true, "Winamp fakes", 9, "Invert"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TRig Rig;
    // Loading a working library first lets a refused load below prove that the earlier library is
    // released.
    ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
    EXPECT_EQ(Rig.Host->LoadPlugIn(C.File), C.Loads);
    EXPECT_EQ(Rig.Host->IsLoaded(), C.Loads);
    if (!C.Loads) continue;
    const TPlugInDSP* P = Rig.Host->GetPlugIn();
    EXPECT_EQ(P->Description, C.Description);
    EXPECT_EQ(P->Count, C.Count);
    // Loading reads the entry but does not open the library; OpenPlugIn sets Opened.
    EXPECT_FALSE(P->Opened);
    if (C.Count > 0) {
      EXPECT_EQ(P->Modules[0].Description, C.FirstModule);
    }
  }
}

TEST(DSPPluginHost, SelectingAModuleOutsideTheListIsRefused) {
  TRig Rig;
  // Refused both with nothing loaded and, below, with an opened library that has no modules.
  EXPECT_EQ(ErrorOf([&] { Rig.Host->SelectModule(0); }), "Invalid Module index");
  ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_none")));
  Rig.Host->OpenPlugIn();
  EXPECT_TRUE(Rig.Host->GetPlugIn()->Opened);
  EXPECT_EQ(ErrorOf([&] { Rig.Host->SelectModule(0); }), "Invalid Module index");
  ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
  // The fake has nine modules, so -1 and 9 are just outside and 8, the last index, is accepted.
  for (int Index : {-1, 9}) EXPECT_EQ(ErrorOf([&] { Rig.Host->SelectModule(Index); }), "Invalid Module index");
  Rig.Host->SelectModule(8);
  EXPECT_EQ(Rig.Host->GetModuleIndex(), 8);
}

TEST(DSPPluginHost, LibrariesAreFoundInTheProgramFolderAndOpenedUnderTheSpellingGiven) {
  // AURALUX_HOME points at a temporary folder holding two copies of the library: one under a
  // mixed-case name passed as a full path, and one named fake_dsp_winamp.so, which the bare name
  // "Fake_DSP_Winamp.dll" loads from there.
  testsupport::TempDir Dir;
  const std::string Mixed = Dir.File("Mixed_Case_Plugin.so");
  std::filesystem::copy_file(FakePath("fake_dsp_winamp"), Mixed);
  std::filesystem::copy_file(FakePath("fake_dsp_winamp"), Dir.File("fake_dsp_winamp.so"));
  const char* OldHome = std::getenv("AURALUX_HOME");
  // The old value is kept so the variable can be restored, or removed if unset, at the end.
  const std::string Saved = OldHome ? OldHome : "";
  ::setenv("AURALUX_HOME", Dir.Path().c_str(), 1);

  for (const std::string& Name : {Mixed, std::string("Fake_DSP_Winamp.dll")}) {
    SCOPED_TRACE(Name);
    TRig Rig;
    Rig.Run(Name, kInvert);
    EXPECT_TRUE(Rig.Host->IsModuleActive());
    // LoadName keeps the spelling the caller passed, while FileName, checked below, holds the name
    // upper-cased.
    EXPECT_EQ(Rig.Host->GetPlugIn()->LoadName, Name);
  }
  {
    TRig Rig;
    ASSERT_TRUE(Rig.Host->LoadPlugIn("Fake_DSP_Winamp.dll"));
    EXPECT_EQ(Rig.Host->GetPlugIn()->FileName, "FAKE_DSP_WINAMP.DLL");
  }
  {
    // A library that went away between loading and opening.
    const std::string Gone = Dir.File("gone.so");
    std::filesystem::copy_file(FakePath("fake_dsp_winamp"), Gone);
    TRig Rig;
    ASSERT_TRUE(Rig.Host->LoadPlugIn(Gone));
    // Deleting the file after a successful load makes OpenPlugIn fail, and Opened stays false.
    std::filesystem::remove(Gone);
    EXPECT_EQ(ErrorOf([&] { Rig.Host->OpenPlugIn(); }), "Unable to open Module");
    EXPECT_FALSE(Rig.Host->GetPlugIn()->Opened);
  }
  if (OldHome)
    ::setenv("AURALUX_HOME", Saved.c_str(), 1);
  else
    ::unsetenv("AURALUX_HOME");
}

TEST(DSPPluginHost, AModuleRunsFromInitToQuitAndBuffersPassItOnlyWhileItIsActiveAndEnabled) {
  // Declared outside the rig's scope so the record outlives the node and the Quit made when the
  // node is freed can still be read.
  TFakeLibrary Lib(FakePath("fake_dsp_winamp"));
  ASSERT_TRUE(Lib.Handle());
  // Reset at the end so later tests do not inherit the fake window lookup.
  SetPlugInParentWindowLookup(FakeParentWindow);
  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  {
    TRig Rig;
    ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
    Rig.Host->Open();
    // With no InitModule yet, the data arrives unchanged even though the library is loaded and the
    // node open.
    EXPECT_EQ(Rig.Push(Data), Data) << "a module that was never initialised is not called";
    Rig.Host->InitModule();
    EXPECT_EQ(Lib.Calls().Init, 1);
    EXPECT_EQ(Lib.Calls().Parent, reinterpret_cast<void*>(0x5150));
    EXPECT_EQ(Lib.Calls().Instance, Lib.Handle());
    EXPECT_EQ(Rig.Push(Data), Inverted(Data));

    Rig.Host->SetEnabled(false);
    EXPECT_EQ(Rig.Push(Data), Data);
    Rig.Host->SetEnabled(true);

    Rig.Host->QuitModule();
    // A second QuitModule on an ended module makes no call, so Quit stays at 1.
    Rig.Host->QuitModule();
    EXPECT_EQ(Lib.Calls().Quit, 1);
    EXPECT_FALSE(Rig.Host->IsModuleActive());
    EXPECT_EQ(Rig.Push(Data), Data);

    Rig.Host->InitModule();
    EXPECT_EQ(Lib.Calls().Init, 2);
    // Only one push ran through the module, the one between Init and the disable; the pushes
    // before Init, while disabled and after Quit passed it by.
    EXPECT_EQ(Lib.Calls().Process, 1);
  }
  // Freeing the node unloads the library, which ends the active module.
  EXPECT_EQ(Lib.Calls().Quit, 2);
  SetPlugInParentWindowLookup(nullptr);
}

TEST(DSPPluginHost, PushedBuffersKeepAtMostTheFramesGivenWhateverTheModuleDoes) {
  struct TCase {
    TWinampModule Module;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> Expected;
  };
  // kDouble's doubled frames are cut to the 64 bytes given (frames 0–7, each twice); kDrop and
  // kThrows return nothing; kOverclaim reports more bytes than it wrote, and the host keeps only
  // the 64 given.
  const TCase Cases[] = {
      {kDouble, [](const auto& D) {
         std::vector<std::uint8_t> Out = FramesDoubled(D);
         Out.resize(D.size());
         return Out;
       }},
      {kDrop, [](const auto&) { return std::vector<std::uint8_t>(); }},
      {kThrows, [](const auto&) { return std::vector<std::uint8_t>(); }},
      {kOverclaim, [](const auto& D) { return D; }},
  };
  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Module);
    TRig Rig;
    Rig.Run(FakePath("fake_dsp_winamp"), C.Module);
    // Twice the data's size as room, so a module can write past the input and the truncation is
    // what is tested.
    EXPECT_EQ(Rig.Push(Data, 2 * Data.size()), C.Expected(Data));
    // The host is still usable: the next module works.
    Rig.Host->QuitModule();
    // After a module that dropped, threw or overclaimed, switching to the invert module must still
    // work on the same host.
    Rig.Host->SelectModule(kInvert);
    Rig.Host->InitModule();
    EXPECT_EQ(Rig.Push(Data), Inverted(Data));
  }
}

TEST(DSPPluginHost, AModuleThatFailsToStartLeavesTheAudioUntouched) {
  TFakeLibrary Lib(FakePath("fake_dsp_winamp"));
  // Both modules fail to start: one whose Init fails and one with no Init; the library record is
  // shared across both iterations.
  for (TWinampModule Module : {kInitFails, kNoInit}) {
    SCOPED_TRACE(Module);
    const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
    TRig Rig(Data);
    ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
    Rig.Host->Open();
    Rig.Host->SelectModule(Module);
    EXPECT_EQ(ErrorOf([&] { Rig.Host->InitModule(); }), "Unable to initialise Module");
    EXPECT_FALSE(Rig.Host->IsModuleActive());
    EXPECT_EQ(Rig.Push(Data), Data);
    // The node's source was given the same data, so the pull path also passes it untouched.
    EXPECT_EQ(Rig.PullAll(), Data);
    Rig.Host->SelectModule(kInvert);
    Rig.Host->InitModule();
    EXPECT_EQ(Rig.Push(Data), Inverted(Data));
  }
  // Each iteration's invert module is quit when its rig is destroyed, giving 2; the failed modules
  // add none.
  EXPECT_EQ(Lib.Calls().Quit, 2) << "no Quit for the module whose Init failed";
}

TEST(DSPPluginHost, PulledBuffersCarryWhatTheModuleLeavesAcrossPulls) {
  struct TCase {
    TWinampModule Module;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> Expected;
  };
  const TCase Cases[] = {
      {kInvert, Inverted},
      {kDouble, FramesDoubled},
      {kDrop, [](const auto&) { return std::vector<std::uint8_t>(); }},
      {kThrows, [](const auto&) { return std::vector<std::uint8_t>(); }},
      // Held to twice what came: the buffer's own data, then what lies behind it.
      {kOverclaim, [](const auto& D) {
         std::vector<std::uint8_t> Out;
         for (std::size_t I = 0; I < D.size(); I += kBufferBytes) {
           Out.insert(Out.end(), D.begin() + I, D.begin() + I + kBufferBytes);
           Out.insert(Out.end(), kBufferBytes, 0);
         }
         return Out;
       }},
  };
  // Three buffers of source data, 192 bytes, so carry-over across pulls is exercised.
  const std::vector<std::uint8_t> Data = Ramp(3 * kBufferBytes);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Module);
    TRig Rig(Data);
    Rig.Run(FakePath("fake_dsp_winamp"), C.Module);
    std::vector<bool> More;
    const std::vector<std::uint8_t> Out = Rig.PullAll(&More);
    EXPECT_EQ(Out, C.Expected(Data));
    ASSERT_FALSE(More.empty());
    // With kDouble, 192 source bytes become 384, six pulls of 64, the last reporting no more;
    // kDrop gives no bytes and a single pull, hence the floor of 1 in the count below.
    EXPECT_FALSE(More.back());
    // MoreBuffers stays True for as long as anything is left.
    EXPECT_EQ(More.size(), std::max<std::size_t>(1, (Out.size() + kBufferBytes - 1) / kBufferBytes));
  }
}

TEST(DSPPluginHost, AfterTheInputEndsOnlyHeldBytesComeUntilTheModuleRestarts) {
  // One buffer of source data through kDouble makes 128 bytes: a full pull plus 64 held.
  TRig Rig(Ramp(kBufferBytes));
  Rig.Run(FakePath("fake_dsp_winamp"), kDouble);
  TTestBuffer Buffer(kBufferBytes);
  bool More = false;
  PullInto(Rig.Host, Buffer, More);
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, kBufferBytes);
  EXPECT_TRUE(More) << "the surplus is still held";
  // From here the source would serve silence for ever; the node must not ask it.
  Rig.Source->Enabled = false;
  PullInto(Rig.Host, Buffer, More);
  // The held 64 bytes come out and, with nothing left and the input ended, MoreBuffers is False.
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, kBufferBytes);
  EXPECT_FALSE(More);
  PullInto(Rig.Host, Buffer, More);
  // Further pulls return nothing rather than asking the source again.
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, 0u);
  EXPECT_FALSE(More);

  // A restart lets the node ask the source again; the disabled source gives silence, so the pull
  // is 64 zero bytes with more to come.
  Rig.Host->RestartModule();
  PullInto(Rig.Host, Buffer, More);
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, kBufferBytes);
  EXPECT_TRUE(More);
  EXPECT_EQ(Buffer.Data, std::vector<std::uint8_t>(kBufferBytes, 0));
}

TEST(DSPPluginHost, AModuleReturningNothingCannotHoldAPullOnAnEndlessInput) {
  // Both modules give no bytes for any buffer, so the pull must return empty with more to come
  // rather than keep asking the endless source.
  for (TWinampModule Module : {kDrop, kThrows}) {
    SCOPED_TRACE(Module);
    TRig Rig;
    Rig.Source->Enabled = false;  // silence, always with more to come
    Rig.Run(FakePath("fake_dsp_winamp"), Module);
    TTestBuffer Buffer(kBufferBytes);
    bool More = false;
    PullInto(Rig.Host, Buffer, More);
    EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, 0u);
    EXPECT_TRUE(More);
  }
}

TEST(DSPPluginHost, PackModulesAreToldTheFormatAndWorkOnWholeBuffers) {
  // One record serves both rigs below, so Init and Quit counts accumulate across them.
  TFakeLibrary Lib(FakePath("fake_dsp_pack"));
  ASSERT_TRUE(Lib.Handle());
  {
    // Without a format: 22050 Hz mono, the default buffer size in frames.
    TRig Rig({}, false);
    // 2048 bytes of 16-bit mono are 1024 samples, the count the module is told; with the default
    // 44.1 kHz stereo rig, 64 bytes are 16.
    Rig.Host->SetBufferSize(2048);
    Rig.Run(FakePath("fake_dsp_pack"), 0);
    EXPECT_EQ(Lib.Calls().Rate, 22050);
    EXPECT_EQ(Lib.Calls().Channels, 1);
    EXPECT_EQ(Lib.Calls().SamplesPerBuffer, 1024);
  }
  {
    TRig Rig(Ramp(2 * kBufferBytes));
    Rig.Run(FakePath("fake_dsp_pack"), 0);
    EXPECT_EQ(Lib.Calls().Rate, 44100);
    EXPECT_EQ(Lib.Calls().Channels, 2);
    EXPECT_EQ(Lib.Calls().SamplesPerBuffer, 16);
    const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
    EXPECT_EQ(Rig.Push(Data), Inverted(Data));
    // The source holds 128 bytes, two whole buffers, each inverted by the pack module.
    EXPECT_EQ(Rig.PullAll(), Inverted(Ramp(2 * kBufferBytes)));

    Rig.Host->QuitModule();
    Rig.Host->SelectModule(1);
    // Module 1's Init succeeds but its restart fails; the error comes from InitModule, and the
    // module still counts as active.
    EXPECT_EQ(ErrorOf([&] { Rig.Host->InitModule(); }), "Unable to restart Module");
    EXPECT_EQ(Lib.Calls().Restart, 1);
    EXPECT_TRUE(Rig.Host->IsModuleActive()) << "its Init succeeded";
  }
  // Init counts: module 0 in each rig and module 1; Quit counts: the first rig's destruction, the
  // explicit QuitModule and the second rig's destruction.
  EXPECT_EQ(Lib.Calls().Init, 3);
  EXPECT_EQ(Lib.Calls().Quit, 3) << "one Quit per successful Init";
}

TEST(DSPPluginHost, TheLibraryNeitherSeesNorChangesTheCallersFloatingPointMode) {
  TFakeLibrary Lib(FakePath("fake_dsp_winamp"));
  TRig Rig;
  // kRounding records the rounding mode current inside its processing call.
  Rig.Run(FakePath("fake_dsp_winamp"), kRounding);
  std::fesetround(FE_DOWNWARD);
  Rig.Push(Ramp(kBufferBytes));
  const int After = std::fegetround();
  // Restored before checking, so the rest of the process runs in the default mode.
  std::fesetround(FE_TONEAREST);
  // The module saw round-to-nearest although the caller had set downward, and the caller's mode
  // was back afterwards.
  EXPECT_EQ(Lib.Calls().RoundingSeen, FE_TONEAREST);
  EXPECT_EQ(After, FE_DOWNWARD);
}

TEST(DSPPluginHost, OnlySixteenBitFormatsAreTakenAndANodeWithoutOnePassesBuffersUntouched) {
  TRig Rig({}, false);
  WAVEFORMATEX Eight = PcmFormat(2, 44100, 2);
  // An 8-bit format; the node refuses it with pack string 62 and keeps no format.
  Eight.wBitsPerSample = 8;
  EXPECT_EQ(ErrorOf([&] { Rig.Host->SetWaveFormat(&Eight); }), LoadPackString(62));
  EXPECT_EQ(Rig.Host->GetWaveFormat(), nullptr);

  Rig.Run(FakePath("fake_dsp_winamp"), kInvert);
  ASSERT_TRUE(Rig.Host->IsModuleActive());
  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  // With no format, an active invert module still leaves pushed buffers untouched.
  EXPECT_EQ(Rig.Push(Data), Data);
}

// Serves Frames frames of a counter, noting the loop fields the puller handed it and
// marking a wrap on its first pull.
class TLoopingSource : public TMMDSPComponent {
 public:
  explicit TLoopingSource(TComponent* Owner) : TMMDSPComponent(Owner) {}
  // Only the Output link is published, so the node can serve as a source for the host but takes no
  // input itself.
  bool PublishesLink(std::string_view Name) const override { return Name == "Output"; }
  // Records the loop fields the puller forwarded, sets the wrap markers only on the first call,
  // and always reports a full buffer with more to come; it never writes the samples.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    PMMBufferHeader H = MMBufferHeaderOf(lpWaveHdr);
    SeenLooping = H->Looping;
    SeenLoopCount = H->LoopCount;
    // Pulls++ == 0 holds only on the first call.
    if (Pulls++ == 0) {
      H->LoopRestarted = MMTrue;
      H->LoopsLeft = 2;
    }
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
  }
  BOOL SeenLooping = 0;
  std::int32_t SeenLoopCount = 0;
  int Pulls = 0;
};

TEST(DSPPluginHost, LoopFieldsTravelUpstreamAndAWrapReachesThePuller) {
  auto Owner = MakeOwner();
  auto* Source = new TLoopingSource(Owner.get());
  auto* Host = new TMMDSPPlugin(Owner.get());
  Host->SetInput(Source);
  const WAVEFORMATEX Fmt = PcmFormat(2, 44100, 4);
  Host->SetWaveFormat(&Fmt);
  Host->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
  ASSERT_TRUE(Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
  Host->Open();
  Host->SelectModule(kInvert);
  Host->InitModule();

  // The puller asks for three loops; the source must see Looping and LoopCount through the host.
  TTestBuffer Buffer(kBufferBytes);
  Buffer.Header.Looping = MMTrue;
  Buffer.Header.LoopCount = 3;
  bool More = false;
  bool Wrapped = false;
  for (int I = 0; I < 3 && !Wrapped; ++I) {
    // Cleared before each pull so a wrap counts only when this pull reports it; at most three
    // pulls are made.
    Buffer.Header.LoopRestarted = 0;
    ASSERT_TRUE(PullInto(Host, Buffer, More));
    Wrapped = Buffer.Header.LoopRestarted != 0;
  }
  EXPECT_EQ(Source->SeenLooping, MMTrue);
  EXPECT_EQ(Source->SeenLoopCount, 3);
  EXPECT_TRUE(Wrapped);
  // LoopsLeft comes from the source's first pull, showing the wrap fields travel back through the
  // host.
  EXPECT_EQ(Buffer.Header.LoopsLeft, 2);
}

// The main thread loads, initialises and unloads the library while another thread pushes:
// every buffer comes out whole, either untouched or through the module.
TEST(DSPPluginHost, ReloadingWhileAnotherThreadStreamsIsSafe) {
  TRig Rig;
  // No output, so the pushed buffer keeps whatever the node did to it for inspection.
  Rig.Host->SetOutput(nullptr);
  Rig.Host->Open();
  std::atomic<bool> Stop{false};
  std::atomic<int> Torn{0};
  std::thread Streamer([&] {
    const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
    const std::vector<std::uint8_t> Through = Inverted(Data);
    TTestBuffer Buffer(kBufferBytes);
    std::vector<std::uint8_t> Out(kBufferBytes);
    while (!Stop.load()) {
      std::memcpy(Buffer.Data.data(), Data.data(), Data.size());
      Buffer.Header.wh.dwBytesRecorded = kBufferBytes;
      Rig.Host->BufferReady(Buffer.Hdr());
      // A buffer that is neither the input nor wholly inverted was processed part way, counted as
      // torn.
      if (Buffer.Data != Data && Buffer.Data != Through) ++Torn;
    }
  });
  // Fifty load, initialise and unload cycles race against the pushing thread.
  for (int Cycle = 0; Cycle < 50; ++Cycle) {
    ASSERT_TRUE(Rig.Host->LoadPlugIn(FakePath("fake_dsp_winamp")));
    Rig.Host->InitModule();
    Rig.Host->UnloadPlugIn();
  }
  Stop = true;
  Streamer.join();
  EXPECT_EQ(Torn.load(), 0);
}

// A second chain that shares the node holding the library: the module's one state serves
// both, is never initialised or quit from the second, and never runs two calls at once.
TEST(DSPPluginHost, ASharingNodeRunsTheHostsModuleAloneAndNeverStartsOrEndsIt) {
  TFakeLibrary Lib(FakePath("fake_dsp_winamp"));
  ASSERT_TRUE(Lib.Handle());
  TRig Rig;
  Rig.Run(FakePath("fake_dsp_winamp"), kInvert);
  auto* Sharer = new TMMDSPPlugin(Rig.Owner.get());
  auto* Sink = new TCaptureSink(Rig.Owner.get(), "SharerSink", nullptr);
  Sharer->SetOutput(Sink);
  const WAVEFORMATEX Fmt = PcmFormat(2, 44100, 4);
  Sharer->SetWaveFormat(&Fmt);
  Sharer->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
  Sharer->ShareModuleOf(Rig.Host);
  Sharer->Open();
  // InitModule, Start, Reset and QuitModule on the sharer leave the host's module as it is: Init
  // stays 1 and Quit 0.
  Sharer->InitModule();
  Sharer->Start();
  Sharer->Reset();
  Sharer->QuitModule();
  EXPECT_EQ(Lib.Calls().Init, 1);
  EXPECT_EQ(Lib.Calls().Quit, 0);

  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  auto PushThrough = [&](TMMDSPPlugin* Node) {
    TTestBuffer Buffer(kBufferBytes);
    std::memcpy(Buffer.Data.data(), Data.data(), Data.size());
    Buffer.Header.wh.dwBytesRecorded = kBufferBytes;
    Node->BufferReady(Buffer.Hdr());
    return std::vector<std::uint8_t>(Buffer.Data.begin(), Buffer.Data.end());
  };
  // The sharer runs the host's invert module.
  EXPECT_EQ(PushThrough(Sharer), Inverted(Data));

  // Both chains at once, each on its own thread.
  Rig.Host->SetOutput(nullptr);
  // Neither chain has an output during the threaded run, so the threads share no downstream node
  // and each buffer's result stays in it.
  Sharer->SetOutput(nullptr);
  std::atomic<int> Wrong{0};
  auto Stream = [&](TMMDSPPlugin* Node) {
    for (int I = 0; I < 3000; ++I)
      if (PushThrough(Node) != Inverted(Data)) ++Wrong;
  };
  std::thread Main(Stream, Rig.Host);
  std::thread Batch(Stream, Sharer);
  Main.join();
  Batch.join();
  EXPECT_EQ(Wrong.load(), 0);
  // The fake counts calls into the module that overlap; the two threads must not overlap any.
  EXPECT_EQ(Lib.Calls().Overlaps, 0);

  // The host's module ended, then the host itself gone: the sharer passes buffers untouched.
  Rig.Host->QuitModule();
  // With the host's module ended, the sharer passes buffers untouched.
  EXPECT_EQ(PushThrough(Sharer), Data);
  Rig.Host->InitModule();
  // Freeing the host ends the module it initialised again, and the sharer drops its link to the
  // host.
  Rig.Host->Free();
  EXPECT_EQ(Sharer->GetModuleHost(), nullptr);
  EXPECT_EQ(PushThrough(Sharer), Data);
  EXPECT_EQ(Lib.Calls().Init, 2);
  // Init 2 from the host's two InitModule calls; Quit 2 from its QuitModule and from the free.
  EXPECT_EQ(Lib.Calls().Quit, 2) << "only the host quits the module";
}

// A library with the stream entry has its module cleared at every restart (its own node's and
// a sharing node's) and its stated delay counted; one without the entry keeps working, is
// never cleared and counts no delay.
TEST(DSPPluginHost, AModuleIsClearedAtEachRestartAndItsDelayKnownOnlyThroughTheStreamEntry) {
  // The library with the stream entry is counted once per restart; the one without it never, hence
  // Restarts of 1 or 0.
  for (const bool WithStream : {false, true}) {
    SCOPED_TRACE(WithStream ? "with the stream entry" : "without it");
    const std::string Path = FakePath(WithStream ? "fake_dsp_winamp_stream" : "fake_dsp_winamp");
    TFakeLibrary Lib(Path);
    ASSERT_TRUE(Lib.Handle());
    TRig Rig;
    EXPECT_EQ(Rig.Host->GetLatency(), 0) << "no module yet";
    Rig.Run(Path, kInvert);
    const int Restarts = WithStream ? 1 : 0;
    EXPECT_EQ(Lib.Calls().Clear, Restarts) << "Init restarts the module";
    // 44100 / 1000 is 44.1, counted as 44 frames.
    EXPECT_EQ(Rig.Host->GetLatency(), WithStream ? 44 : 0) << "a frame per 1000 Hz of 44100";
    Rig.Host->SetEnabled(false);
    EXPECT_EQ(Rig.Host->GetLatency(), 0) << "a disabled node passes buffers as they come";
    Rig.Host->SetEnabled(true);

    Rig.Host->Start();
    Rig.Host->Stop();
    Rig.Host->Start();
    // Init, then each of the two Starts, clears the module: 3 with the stream entry.
    EXPECT_EQ(Lib.Calls().Clear, 3 * Restarts) << "each start after a stop";

    Rig.Host->Stop();
    // The host is stopped first so its run no longer holds the module and the sharer's restart
    // reaches it.
    TMMDSPPlugin* Sharer = Rig.Sharer();
    Sharer->RestartModule();
    EXPECT_EQ(Lib.Calls().Clear, 4 * Restarts) << "the sharing chain's run starts clean too";
    EXPECT_EQ(Sharer->GetLatency(), Rig.Host->GetLatency());
    EXPECT_EQ(Rig.Push(Ramp(kBufferBytes)), Inverted(Ramp(kBufferBytes))) << "the module works as before";

    Rig.Host->QuitModule();
    Rig.Host->RestartModule();
    // After QuitModule a restart clears nothing and both nodes report no delay.
    EXPECT_EQ(Lib.Calls().Clear, 4 * Restarts) << "an ended module is left alone";
    EXPECT_EQ(Rig.Host->GetLatency(), 0);
    EXPECT_EQ(Sharer->GetLatency(), 0);
  }
}

// The module holds one stream at a time. A node started while another node's run holds it
// (a sharing node while its host plays, the host while a sharing node plays) restarts
// nothing, whether through its start, a seek's reset or a restart asked for, and its own
// buffers pass untouched: the stream that plays keeps every frame, without a gap.
TEST(DSPPluginHost, ANodeStartedWhileAnotherRunHoldsTheModuleLeavesThatStreamWhole) {
  const std::string Path = FakePath("fake_dsp_winamp_stream");
  TFakeLibrary Lib(Path);
  ASSERT_TRUE(Lib.Handle());
  // 200 steps of 16 frames, 3200 frames in all, and a module delay of 44 frames.
  constexpr std::size_t kSteps = 200, kFramesPerStep = kBufferBytes / 4, kDelayFrames = 44;
  std::vector<std::int16_t> Tone(2 * kSteps * kFramesPerStep);
  // Both channels carry round(8000·sin(2π·440·F/44100)).
  for (std::size_t F = 0; F < Tone.size() / 2; ++F)
    Tone[2 * F] = Tone[2 * F + 1] =
        static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * F / 44100.0)));
  // The tone behind the module's delay: silence first, then every frame.
  std::vector<std::int16_t> Expected(2 * kDelayFrames, 0);
  // 44 silent frames (88 samples), then the tone less its last 44 frames, the same 6400 samples as
  // the input.
  Expected.insert(Expected.end(), Tone.begin(), Tone.end() - 2 * kDelayFrames);

  auto PushThrough = [](TMMDSPPlugin* Node, const std::int16_t* Samples) {
    TTestBuffer Buffer(kBufferBytes);
    std::memcpy(Buffer.Data.data(), Samples, kBufferBytes);
    Buffer.Header.wh.dwBytesRecorded = kBufferBytes;
    Node->BufferReady(Buffer.Hdr());
    std::vector<std::int16_t> Out(kBufferBytes / 2);
    std::memcpy(Out.data(), Buffer.Data.data(), kBufferBytes);
    return Out;
  };
  for (const bool HostPlays : {true, false}) {
    SCOPED_TRACE(HostPlays ? "the host plays, a sharing node starts" : "a sharing node plays, the host starts");
    TRig Rig;
    // kDelay is the module with the stated 44-frame delay.
    Rig.Run(Path, kDelay);
    Rig.Host->SetOutput(nullptr);
    TMMDSPPlugin* Sharer = Rig.Sharer();
    TMMDSPPlugin* Playing = HostPlays ? Rig.Host : Sharer;
    TMMDSPPlugin* Late = HostPlays ? Sharer : Rig.Host;
    Playing->Start();
    std::vector<std::int16_t> Out;
    for (std::size_t Step = 0; Step < kSteps; ++Step) {
      // Halfway through, the other node starts, resets and asks for a restart while the playing
      // run holds the module; none of these may clear it.
      if (Step == kSteps / 2) {
        Late->Start();
        Late->Reset();
        Late->RestartModule();
        const std::vector<std::int16_t> Own(Tone.begin(), Tone.begin() + kBufferBytes / 2);
        EXPECT_EQ(PushThrough(Late, Own.data()), Own) << "the late run's buffers pass untouched";
        EXPECT_EQ(Late->GetLatency(), 0) << "and are not delayed";
      }
      // Each step is 32 samples (64 bytes), so step 3 starts at sample 96.
      const std::vector<std::int16_t> Part = PushThrough(Playing, Tone.data() + Step * kBufferBytes / 2);
      Out.insert(Out.end(), Part.begin(), Part.end());
    }
    // Any clear or buffer taken by the late node would leave a gap or a second run of silence
    // here.
    EXPECT_EQ(Out, Expected);
    // Once the playing run has let the module go, the next run takes it from its start.
    Playing->Stop();
    Late->Stop();
    const int Clears = Lib.Calls().Clear;
    Late->Start();
    // With both runs stopped, the late node's start takes the module and clears it once, reporting
    // the full delay.
    EXPECT_EQ(Lib.Calls().Clear, Clears + 1);
    EXPECT_EQ(Late->GetLatency(), static_cast<std::int32_t>(kDelayFrames));
    Late->Stop();
    // Freed so the next iteration's rig does not keep a sharer pointing at a destroyed host.
    Sharer->Free();
  }
}

// A start that fails part way leaves nothing held: whatever failed (the module's restart,
// the node behind the plug-in) and whatever started the run (the node itself, a trigger, a
// device), the node is stopped again and a node sharing the module then takes it, its
// buffers going through the module.
TEST(DSPPluginHost, AStartThatFailsLeavesTheModuleToTheNextRun) {
  enum TPackModule { kPackInvert, kPackRestartFails };
  enum class TStarter { Node, Trigger, Output, Input };
  struct TCase {
    const char* Name;
    TStarter Starter;
    TPackModule Module;
    bool SinkStartRaises;
  };
  const TCase Cases[] = {
      {"the node's own start, the restart failing", TStarter::Node, kPackRestartFails, false},
      {"a trigger's start, the restart failing", TStarter::Trigger, kPackRestartFails, false},
      {"a trigger's start, the sink behind the plug-in failing", TStarter::Trigger, kPackInvert, true},
      {"an output device's start, the restart failing", TStarter::Output, kPackRestartFails, false},
      {"an input device's start, the restart failing", TStarter::Input, kPackRestartFails, false},
  };
  // The pack fake: module 0 inverts, module 1 fails its restart.
  const std::string Path = FakePath("fake_dsp_pack");
  TFakeLibrary Lib(Path);
  ASSERT_TRUE(Lib.Handle());
  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRig Rig(Ramp(4 * kBufferBytes));
    const bool RestartFails = C.Module == kPackRestartFails;
    // A restart-failing module already raises at InitModule; a working one raises nothing, giving
    // "".
    EXPECT_EQ(ErrorOf([&] { Rig.Run(Path, C.Module); }), RestartFails ? "Unable to restart Module" : "");
    Rig.Sink->StartRaises = C.SinkStartRaises;
    // The node's own start by default; a trigger or a device replaces it and starts the chain
    // through the node.
    std::function<void()> Start = [&] { Rig.Host->Start(); };
    if (C.Starter == TStarter::Trigger) {
      auto* Trigger = new TMMTrigger(Rig.Owner.get());
      Trigger->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
      Trigger->SetInput(Rig.Source);
      Trigger->SetOutput(Rig.Host);
      Start = [Trigger] { Trigger->StartTrigger(); };
    } else if (C.Starter == TStarter::Output) {
      auto* Device = new TMMWaveOut(Rig.Owner.get());
      Device->SetDeviceID(wavetest::OutputNumber(kVirtualSilentOutput));
      Device->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
      Rig.Host->SetOutput(Device);
      Start = [Device] { Device->StartDevice(); };
    } else if (C.Starter == TStarter::Input) {
      auto* Device = new TMMWaveIn(Rig.Owner.get());
      Device->SetDeviceID(wavetest::InputNumber(kVirtualSilentInput));
      Device->SetBitLength(TMMBits::b16Bit);
      Device->SetMode(TMMMode::mStereo);
      // 16-bit stereo at 44.1 kHz, the format the module was initialised for.
      Device->SetSampleRate(44100);
      Device->SetBufferSize(static_cast<std::int32_t>(kBufferBytes));
      Rig.Host->SetInput(Device);
      Start = [Device] { Device->StartDevice(); };
    }
    // std::exception catches both the plug-in error and the sink's failure.
    EXPECT_EQ(testsupport::RaisedText<std::exception>(Start),
              RestartFails ? "Unable to restart Module" : "Sink can't start");
    EXPECT_FALSE(Rig.Host->IsStarted());
    // Whichever step failed, the host is stopped and does not hold the module.
    EXPECT_FALSE(Rig.Host->IsModuleHeld());

    // The next run, through a module that restarts, finds the library's stream free.
    Rig.Host->SelectModule(kPackInvert);
    Rig.Host->InitModule();
    TMMDSPPlugin* Sharer = Rig.Sharer();
    Sharer->Start();
    // The sharer's run holds the module through the host, and its buffer goes through the invert
    // module.
    EXPECT_TRUE(Rig.Host->IsModuleHeld());
    TTestBuffer Buffer(kBufferBytes);
    std::memcpy(Buffer.Data.data(), Data.data(), Data.size());
    Buffer.Header.wh.dwBytesRecorded = kBufferBytes;
    Sharer->BufferReady(Buffer.Hdr());
    EXPECT_EQ(Buffer.Data, Inverted(Data));
    Sharer->Stop();
    // Stopping the sharer lets the module go again.
    EXPECT_FALSE(Rig.Host->IsModuleHeld());
  }
}

// A pack module works on the buffer size it was initialised for; a sharing node with
// another size must not hand it a buffer it would overrun.
TEST(DSPPluginHost, APackModuleServesASharingNodeOnlyInItsOwnFormatAndSize) {
  TFakeLibrary Lib(FakePath("fake_dsp_pack"));
  ASSERT_TRUE(Lib.Handle());
  TRig Rig;
  Rig.Run(FakePath("fake_dsp_pack"), 0);
  const std::vector<std::uint8_t> Data = Ramp(kBufferBytes);
  // A sharer with the host's 64 bytes, then one with 32; each gets a 64-byte buffer.
  for (const DWORD Size : {kBufferBytes, kBufferBytes / 2}) {
    TMMDSPPlugin* Sharer = Rig.Sharer(Size);
    TTestBuffer Buffer(kBufferBytes);
    std::memcpy(Buffer.Data.data(), Data.data(), Data.size());
    Buffer.Header.wh.dwBytesRecorded = kBufferBytes;
    Sharer->BufferReady(Buffer.Hdr());
    // The 32-byte sharer passes the 64-byte buffer untouched rather than hand the module more than
    // it was initialised for.
    EXPECT_EQ(Buffer.Data, Size == kBufferBytes ? Inverted(Data) : Data) << Size;
    Sharer->Free();
  }
}

#ifdef DSP_VIV_PATH
// Power of the frequency Hz in Samples (one channel of interleaved stereo), Goertzel.
double ToneShare(const std::vector<std::int16_t>& Samples, std::size_t First, double Hz) {
  // Reads the left channel from frame First on; First must not exceed the frame count, as the
  // subtraction is unsigned.
  const std::size_t Frames = Samples.size() / 2 - First;
  const double W = 2.0 * std::numbers::pi * Hz / 44100.0;
  double S1 = 0, S2 = 0, Total = 0;
  for (std::size_t F = 0; F < Frames; ++F) {
    const double X = Samples[2 * (First + F)];
    Total += X * X;
    const double S = X + 2.0 * std::cos(W) * S1 - S2;
    S2 = S1;
    S1 = S;
  }
  // For a pure tone at Hz of amplitude A over N frames, Tone is about (A·N/2)² and Total about
  // N·A²/2, so the returned share is about 1; silence gives 0 rather than a division by zero.
  const double Tone = S1 * S1 + S2 * S2 - 2.0 * std::cos(W) * S1 * S2;
  return Total > 0 ? 2.0 * Tone / (static_cast<double>(Frames) * Total) : 0.0;
}

TEST(DSPPluginHost, TheEffectPluginProcessesASineOnBothPaths) {
  // One second of a 1 kHz sine at 8000 amplitude, 176400 bytes.
  constexpr int kFrames = 44100;
  std::vector<std::int16_t> Sine(2 * kFrames);
  for (int F = 0; F < kFrames; ++F)
    Sine[2 * F] = Sine[2 * F + 1] =
        static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * F / 44100.0)));
  std::vector<std::uint8_t> Bytes(Sine.size() * 2);
  std::memcpy(Bytes.data(), Sine.data(), Bytes.size());

  TRig Rig(Bytes);
  // 4096-byte buffers; the last pushed slice holds the 272 bytes left over from 43 full slices.
  Rig.Host->SetBufferSize(4096);
  ASSERT_TRUE(Rig.Host->LoadPlugIn(DSP_VIV_PATH));
  EXPECT_EQ(Rig.Host->GetPlugIn()->Description, "Vivifier v0.17");
  ASSERT_EQ(Rig.Host->GetPlugIn()->Count, 1);
  EXPECT_EQ(Rig.Host->GetPlugIn()->Modules[0].Description, "Vivifier 0.17");
  Rig.Host->Open();
  Rig.Host->SelectModule(0);
  Rig.Host->InitModule();
  ASSERT_TRUE(Rig.Host->IsModuleActive());

  std::vector<std::uint8_t> Pushed;
  for (std::size_t At = 0; At < Bytes.size(); At += 4096) {
    const std::vector<std::uint8_t> Slice(Bytes.begin() + At, Bytes.begin() + std::min(At + 4096, Bytes.size()));
    const std::vector<std::uint8_t> Out = Rig.Push(Slice);
    // Pushing keeps each slice's length.
    ASSERT_EQ(Out.size(), Slice.size());
    Pushed.insert(Pushed.end(), Out.begin(), Out.end());
  }
  // Restarted so the pull path starts clean after the push run.
  Rig.Host->RestartModule();
  TTestBuffer Buffer(4096);
  std::vector<std::uint8_t> Pulled;
  bool More = true;
  // Stops when PullInto reports failure or no more buffers; the pulled total must equal the
  // source's length.
  while (More && PullInto(Rig.Host, Buffer, More))
    Pulled.insert(Pulled.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
  ASSERT_EQ(Pulled.size(), Bytes.size());

  for (const auto* Out : {&Pushed, &Pulled}) {
    EXPECT_NE(*Out, Bytes) << "the effects ran";
    std::vector<std::int16_t> Samples(Out->size() / 2);
    std::memcpy(Samples.data(), Out->data(), Out->size());
    // Past the limiter's look-ahead and the first fades, the tone carries most of the power.
    EXPECT_GT(ToneShare(Samples, kFrames / 2, 1000.0), 0.5);
  }
  // Unloading leaves the node without a library.
  Rig.Host->UnloadPlugIn();
  EXPECT_FALSE(Rig.Host->IsLoaded());
}
#endif

}  // namespace
