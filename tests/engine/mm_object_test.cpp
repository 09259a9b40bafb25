/*
 * Checks the update counting of TMMObject. The first BeginUpdate fires OnChanging and the matching
 * outermost EndUpdate fires OnChange, while nested pairs and Changed calls inside an update fire
 * nothing. An unmatched EndUpdate is ignored, and TMMUpdateGuard ends the update during unwinding.
 * The last test checks that UpdateDesigning reaches owned components only when the flag really
 * changes.
 */
#include "engine/mm_object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TRecorder {
  std::string Events;
  void Attach(TMMObject& O) {
    // The recorder appends "<" per OnChanging and ">" per OnChange, so the string shows both the
    // order and the count of events.
    O.OnChanging = [this](TObject*) { Events += "<"; };
    O.OnChange = [this](TObject*) { Events += ">"; };
  }
};

TEST(TMMObject, OnlyTheOutermostUpdatePairFires) {
  TMMObject O;
  TRecorder R;
  R.Attach(O);
  O.BeginUpdate();
  O.BeginUpdate();
  O.Changed(true);   // a setter inside the update
  O.Changed(false);
  O.EndUpdate();
  // The inner EndUpdate fires nothing while the count is still above zero.
  EXPECT_EQ(R.Events, "<");
  O.EndUpdate();
  EXPECT_EQ(R.Events, "<>") << "EndUpdate fires even when nothing changed";
  O.Changed(true);
  O.Changed(false);
  EXPECT_EQ(R.Events, "<><>");
}

TEST(TMMObject, UnmatchedEndUpdateNeitherFiresNorUnbalancesTheCount) {
  TMMObject O;
  TRecorder R;
  R.Attach(O);
  O.EndUpdate();
  // The count stays at 0 instead of going to -1.
  EXPECT_EQ(O.GetUpdateCount(), 0);
  EXPECT_EQ(R.Events, "");
  O.BeginUpdate();
  O.EndUpdate();
  EXPECT_EQ(R.Events, "<>") << "the next pair still fires";
}

TEST(TMMObject, UpdateGuardEndsTheUpdateWhenAnExceptionLeaves) {
  TMMObject O;
  TRecorder R;
  R.Attach(O);
  try {
    // The guard begins an update on construction and ends it when destroyed, including during
    // unwinding.
    TMMUpdateGuard Guard(O);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(O.GetUpdateCount(), 0);
  EXPECT_EQ(R.Events, "<>");
}

TEST(TMMComponent, DesigningChangedReachesOwnedComponentsOnlyOnAChange) {
  struct TProbe : TMMComponent {
    using TMMComponent::TMMComponent;
    int Calls = 0;
    void DesigningChanged(bool Designing) override {
      ++Calls;
      TMMComponent::DesigningChanged(Designing);
    }
  };
  auto* Parent = new TProbe(nullptr);
  auto* Child = new TProbe(Parent);
  // Passing the state the component already has makes no call.
  Parent->UpdateDesigning(false);
  EXPECT_EQ(Parent->Calls, 0);
  Parent->UpdateDesigning(true);
  EXPECT_EQ(Parent->Calls, 1);
  // The child gets csDesigning and its own DesigningChanged call.
  EXPECT_TRUE(Child->HasState(csDesigning));
  EXPECT_EQ(Child->Calls, 1);
  Parent->Free();
}

}  // namespace
