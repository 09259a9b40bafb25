#pragma once
// A file played by the trigger into a file sink, as the conversion and rendering tools chain
// them: Source -> TMMTrigger -> Sink, every component owned by the chain.

#include <atomic>
#include <string>
#include <type_traits>

#include "engine/chain_fixtures.h"
#include "engine/trigger.h"
#include "media/wave_file.h"
#include "platform/win/messages.h"

namespace mediatest {

template <class TSource, class TSink>
struct TFileRenderChain {
  TFileRenderChain(const std::string& SourceName, const std::string& TargetName, std::int32_t BufferSize) {
    File = new TSource(Owner.get());
    File->SetFileName(SourceName);
    Trigger = new TMMTrigger(Owner.get());
    Trigger->SetInput(File);
    Trigger->SetBufferSize(BufferSize);
    Trigger->OnStop = [this](TObject*) { ++Stops; };
    Sink = new TSink(Owner.get());
    if constexpr (std::is_base_of_v<TMMWaveFile, TSink>) {
      // The wave file sink makes the file it is named.
      Sink->GetWave()->SetFileMustExist(false);
      Sink->GetWave()->SetFileName(TargetName);
    } else {
      Sink->SetFileName(TargetName);
    }
    Sink->SetInput(Trigger);
  }
  // Plays the source to its end, waiting TimeoutMs at the most, and closes the trigger.
  void Run(DWORD TimeoutMs) {
    Trigger->StartTrigger();
    PumpMainLoop(TimeoutMs, [&] { return Stops > 0; });
    Trigger->CloseTrigger();
  }

  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  TSource* File;
  TMMTrigger* Trigger;
  TSink* Sink;
  std::atomic<int> Stops{0};
};

}  // namespace mediatest
