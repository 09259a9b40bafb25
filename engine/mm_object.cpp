/*
 * Implements the change notices of settings objects, with nested update pairs folding into one
 * notice pair, and the spreading of a component's design state through the audio components it
 * owns.
 */
#include "engine/mm_object.h"


void TMMObject::BeginUpdate() {
  // Only the outermost pair notifies: Changed(true) runs while the count is still 0, and EndUpdate
  // lowers the count before Changed(false), because DoChanging and DoChange fire only at 0.
  if (updateCount_ == 0) Changed(true);
  ++updateCount_;
}

void TMMObject::EndUpdate() {
  if (updateCount_ <= 0) return;
  --updateCount_;
  if (updateCount_ == 0) Changed(false);
}

void TMMObject::Changed(bool Changing) {
  if (Changing)
    DoChanging();
  else
    DoChange();
}

void TMMObject::DoChanging() {
  if (OnChanging && updateCount_ == 0) OnChanging(this);
}

void TMMObject::DoChange() {
  if (OnChange && updateCount_ == 0) OnChange(this);
}

void TMMComponent::UpdateDesigning(bool Designing) {
  if (HasState(csDesigning) != Designing) DesigningChanged(Designing);
}

void TMMComponent::DesigningChanged(bool Designing) {
  if (Designing)
    SetComponentState(csDesigning);
  else
    ClearComponentState(csDesigning);
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* Child = dynamic_cast<TMMComponent*>(Components(i))) Child->DesigningChanged(Designing);
}
