#pragma once
// The main program's audio chain: its sixteen components with their design values (and the
// latency nodes of the file roads), and the roads the program takes through them, each
// wired in one place. The components keep the names the windows know them by (the main
// window's members refer to them); the windows that play, record, refresh or mix are handed
// the chain, not the main window.
//
// Roads:
//   real time   input -> ring -> input analysis -> equalizer -> plug-in -> output -> output
//               analysis -> write ring
//   input view  input -> ring -> input analysis -> plug-in -> output analysis
//   file play   file -> input analysis -> play flush -> plug-in -> equalizer -> output ->
//               output analysis (-> encoder while it has a file to write)
//   mix play    mixer -> ring -> input analysis -> play flush -> plug-in -> equalizer ->
//               output -> output analysis
//   record      recorder -> the render road
//   refresh     file -> latency flush -> trigger -> the render road -> latency trim -> a sink
// where the render road is input analysis -> equalizer -> plug-in -> output analysis.
//
// The refresh is file to file, so the delay of the render road (the equalizer's and the
// plug-in's, RenderLatency) is undone there (the two latency nodes, which are not among the
// design's components): the sink gets the source aligned sample for sample and as long as
// it. A played file or play list ends, so the play flush pushes its last frames out of the
// same delay before the output stops. The real-time roads have no end and keep their delay.
//
// Every rewiring closes the drivers first (CloseDrivers): the runs that feed on the chain
// stop, then the trigger and both devices close, so no buffer passes a link while it changes.
// That close is the only one: no code but the chain's closes or starts its devices (StartInput,
// StartOutput), so a run that another road ends always ends as its own Stop ends it, and
// never says it runs on a device that is closed.
//
// The batch window's chain shares the plug-in's module, which keeps one stream's state: no
// road of this chain starts while the batch restoration runs, and the restoration does not
// begin while a road of this chain passes the plug-in (PlugInFree, PlugInFreeForRestoration).
//
// Threads: the GUI thread. The audio moves on the devices' and the trigger's threads.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TComponent;
class TMMDSPComponent;
class TMMWaveIn;
class TMMRingBuffer;
class TMMTrigger;
class TMMPeakDetect;
class TMMConnector;
class TMMEqualizer;
class TMMDSPPlugin;
class TMMWaveOut;
class TMMAudioFile;
class TMMWaveFile;
class TMMLatencyFlush;
class TMMLatencyTrim;
class TMMWaveRecorder;
namespace mmlame {
class TMMMP3Encoder;
}

// The file source's volume while it plays or renders through the equalizer, and with the
// equalizer off (a little lower, as the equalizer's output is 3 dB down).
inline constexpr int kFileVolume = 16384;
inline constexpr int kFileVolumeEqualizerOff = 12000;

// Shown when a road through the plug-in is asked to start while the batch restoration runs.
inline constexpr const char* kBatchRestorationRunningText =
    "A batch restoration is running through the effect plug-in: this can start once it has finished or has been "
    "stopped.";
// Shown when the batch restoration is asked to begin while the main window plays through the
// plug-in.
inline constexpr const char* kPlugInPlayingText =
    "The main window plays through the effect plug-in. Stop it, then start the batch restoration again.";

class TAudioChain {
 public:
  // Makes the components, owned by Owner, and links them as designed.
  explicit TAudioChain(TComponent* Owner);
  TAudioChain(const TAudioChain&) = delete;
  TAudioChain& operator=(const TAudioChain&) = delete;

  TMMWaveIn* MMWaveIn1;
  TMMRingBuffer* MMRingBuffer1;
  TMMTrigger* Trigger;
  TMMPeakDetect* MMPeakDetect2;
  TMMConnector* MMConnector2;
  TMMEqualizer* EQStereo;
  TMMDSPPlugin* DSPPlugin;
  TMMWaveOut* MMWaveOut1;
  TMMConnector* MMConnector1;
  TMMPeakDetect* PeakDetect;
  TMMConnector* MMConnector3;
  mmlame::TMMMP3Encoder* mp3Encoder;
  TMMRingBuffer* MMRingBuffer2;
  TMMAudioFile* WavFilePlay;
  TMMWaveFile* rec_file;
  TMMWaveRecorder* WaveRecorder;
  // The ends of the refresh road that undo its delay.
  TMMLatencyFlush* RefreshFlush;
  TMMLatencyTrim* RefreshTrim;
  // The play roads' flush of the delay after the file's or the list's end.
  TMMLatencyFlush* PlayFlush;

  // --- Roads (each closes the drivers first) ---------------------------------------------
  // The road the chain was wired for last (the design's links before any).
  enum class TRoad { Design, RealTime, InputView, FilePlay, Record, MixPlay, Refresh };
  TRoad Road() const { return road_; }

  void WireRealTime();
  void WireInputView();
  // The player takes a file: the file source feeds the input analysis, the drivers closed
  // first (a play list that plays stops with them).
  void LinkFileSource();
  // The file is played to its last frame: the road's delay (RenderLatency, as wired) is
  // flushed after its end.
  void WireFilePlay();
  // The recorder feeds the render road.
  void WireRecord();
  // The mixer's road: Mixer -> ring -> input analysis -> play flush -> plug-in -> equalizer
  // -> output -> output analysis: the list is heard to its last frame. The mixer's window
  // closes the drivers (CloseDrivers) before it loads its ports.
  void WireMixPlay(TMMDSPComponent* Mixer);
  // The file source from its start through the trigger and the render road into Sink; the
  // ring buffer and the output device are out. The road's delay (RenderLatency) is flushed
  // at the end and dropped at the start.
  void WireRefresh(TMMDSPComponent* Sink);
  // After a refresh: the file source feeds the input analysis again and no sink is linked. A
  // source whose format the road refused (the refresh could not start) stays apart from it.
  void UnwireRefresh();
  // The frames by which the equalizer and the plug-in delay what passes them, as they are
  // set now: the equalizer's filter and the delay the plug-in states (0 for one that states
  // none). The file roads undo it.
  std::int32_t RenderLatency() const;

  // Stops the runs that feed on the chain (in the order they were added), then closes the
  // trigger and both devices. The player's play ends with the output (OnOutputStopped), and
  // a loop set for it ends here.
  void CloseDrivers();
  // Ends the road the input device feeds, when it runs, through CloseDrivers; a road that
  // plays a file or a list without the input runs on.
  void CloseInputRoad();
  // Start the input or the output device on the road as wired; a device that can't start
  // raises.
  void StartInput();
  void StartOutput();
  // A run that feeds on the chain (the refresh, the recording, the play list, the wizard's
  // test) adds how it stops, under its own address; a run that goes before the chain takes it out again.
  void AddRun(const void* Run, std::function<void()> Stop) { runStops_.emplace_back(Run, std::move(Stop)); }
  void RemoveRun(const void* Run);
  // The program ends: the trigger closes without telling anybody, the recorder stops and both
  // devices close, before any component goes.
  void Shutdown();

  // --- The plug-in's one stream ----------------------------------------------------------
  // Every start of a road through the plug-in asks first: true when it may start; while the
  // batch restoration runs, a box says so, and false.
  bool PlugInFree() const;
  // The batch restoration asks before it begins: true when no run of this chain holds the
  // plug-in's module (as the engine answers); else a box says so, and false.
  bool PlugInFreeForRestoration() const;
  // Set by the batch window while it is there: whether its restoration runs through the
  // plug-in's module now.
  std::function<bool()> RestorationRunning;

  // The file source holds a new file, or none after a refused one (loaded by a window other
  // than the player); Playing when it starts playing at once.
  void FileLoaded(bool Playing) {
    if (OnFileLoaded) OnFileLoaded(Playing);
  }
  // The output device stopped.
  void OutputStopped() {
    if (OnOutputStopped) OnOutputStopped();
  }

  // --- Events (GUI thread) ---
  // Set by the window that shows the file source's file (the player).
  std::function<void(bool Playing)> OnFileLoaded;
  std::function<void()> OnOutputStopped;

 private:
  void LinkRenderRoad();

  TRoad road_ = TRoad::Design;
  std::vector<std::pair<const void*, std::function<void()>>> runStops_;
};
