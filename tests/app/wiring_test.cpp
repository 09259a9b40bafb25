// The main window's chain after each road: walking the links from the road's head gives
// the road, and every node left out is linked to nothing of it.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/support/program_fixture.h"
#include "engine/dsp_component.h"
#include "engine/ring_buffer.h"
#include "media/mp3_encoder_lame.h"

namespace {

using namespace apptest;

// A road holds the TForm1 member that wires it, its nodes from head to tail, and the queue mode
// MMRingBuffer1 must then have. The queue mode is checked only on roads that start at MMWaveIn1.
struct TRoad {
  const char* Name;
  void (TForm1::*Wire)();
  std::vector<std::string> Nodes;
  TMMQueueMode RingMode;
};

std::vector<std::string> Walk(TMMDSPComponent* Head) {
  std::vector<std::string> names;
  // The 40-name bound ends a chain that loops back on itself, so the comparison fails instead of
  // the walk running forever.
  for (TMMDSPComponent* n = Head; n && names.size() < 40; n = n->GetOutput()) names.push_back(n->GetName());
  return names;
}

// All roads are wired one after another on one window, so each must undo the links the road before
// left. Real time again after file play checks this.
TEST(Wiring, EachRoadLinksItsNodesInOrderAndUnlinksTheOthersOnBothSides) {
  TProgramFolders folders;
  TProgramRun run;
  TForm1* m = run.Main();
  const std::vector<TRoad> roads = {
      {"real time", &TForm1::WireRealTimeChain,
       {"MMWaveIn1", "MMRingBuffer1", "MMPeakDetect2", "MMConnector2", "EQStereo", "DSPPlugin", "MMWaveOut1",
        "MMConnector1", "PeakDetect", "MMConnector3", "MMRingBuffer2"},
       TMMQueueMode::qmDuplex},
      {"input view", &TForm1::WireInputViewChain,
       {"MMWaveIn1", "MMRingBuffer1", "MMPeakDetect2", "MMConnector2", "DSPPlugin", "MMConnector1", "PeakDetect",
        "MMConnector3", "MMRingBuffer2"},
       TMMQueueMode::qmNone},
      {"file play", &TForm1::WireFilePlayChain,
       {"WavFilePlay", "MMPeakDetect2", "MMConnector2", "PlayFlush", "DSPPlugin", "EQStereo", "MMWaveOut1",
        "MMConnector1", "PeakDetect", "MMConnector3"},
       TMMQueueMode::qmNone},
      {"file play with a file to encode", &TForm1::WireFilePlayChain,
       {"WavFilePlay", "MMPeakDetect2", "MMConnector2", "PlayFlush", "DSPPlugin", "EQStereo", "MMWaveOut1",
        "MMConnector1", "PeakDetect", "MMConnector3", "mp3Encoder"},
       TMMQueueMode::qmNone},
      {"real time again", &TForm1::WireRealTimeChain,
       {"MMWaveIn1", "MMRingBuffer1", "MMPeakDetect2", "MMConnector2", "EQStereo", "DSPPlugin", "MMWaveOut1",
        "MMConnector1", "PeakDetect", "MMConnector3", "MMRingBuffer2"},
       TMMQueueMode::qmDuplex},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Name);
    // Only the encode road gives the encoder a file name. With a name set, the file play wiring
    // adds mp3Encoder at the tail.
    m->mp3Encoder->SetFileName(std::string(road.Name).find("encode") != std::string::npos ? "/tmp/x_EQ.mp3" : "");
    (m->*road.Wire)();
    auto* head = dynamic_cast<TMMDSPComponent*>(m->FindComponent(road.Nodes.front()));
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(road.Nodes, Walk(head));
    // And back from the tail along the Input links.
    std::vector<std::string> back;
    auto* tail = dynamic_cast<TMMDSPComponent*>(m->FindComponent(road.Nodes.back()));
    // The walk is bounded by the road's length, and each name is put in front, so a correct chain
    // reads head to tail again.
    for (TMMDSPComponent* n = tail; n && back.size() < road.Nodes.size(); n = n->GetInput()) back.insert(back.begin(), n->GetName());
    EXPECT_EQ(road.Nodes, back);
    const std::set<std::string> onRoad(road.Nodes.begin(), road.Nodes.end());
    for (int i = 0; i < m->ComponentCount(); ++i) {
      auto* node = dynamic_cast<TMMDSPComponent*>(m->Components(i));
      if (!node) continue;
      SCOPED_TRACE(node->GetName());
      // Every DSP component, on the road or not, must have matching links both ways: its output's
      // input is itself, and its input's output is itself.
      if (node->GetOutput()) {
        EXPECT_EQ(node, node->GetOutput()->GetInput());
      }
      if (node->GetInput()) {
        EXPECT_EQ(node, node->GetInput()->GetOutput());
      }
      // A node off the road may keep links, but none to a node on it.
      if (onRoad.count(node->GetName())) continue;
      EXPECT_TRUE(!node->GetInput() || !onRoad.count(node->GetInput()->GetName()));
      EXPECT_TRUE(!node->GetOutput() || !onRoad.count(node->GetOutput()->GetName()));
    }
    // Real time must leave the ring buffer in duplex mode, and the input view must leave it in
    // none.
    if (road.Nodes.front() == "MMWaveIn1") {
      EXPECT_EQ(road.RingMode, m->MMRingBuffer1->GetQueueMode());
    }
  }
}

}  // namespace
