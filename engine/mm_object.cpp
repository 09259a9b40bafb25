#include "engine/mm_object.h"

#include "platform/win/threads.h"

void TMMObject::BeginUpdate() {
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

int MMSystemThreadPriority(TThreadPriority Priority) {
  switch (Priority) {
    case TThreadPriority::tpIdle: return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest: return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::tpLower: return THREAD_PRIORITY_BELOW_NORMAL;
    case TThreadPriority::tpNormal: return THREAD_PRIORITY_NORMAL;
    case TThreadPriority::tpHigher: return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::tpHighest: return THREAD_PRIORITY_HIGHEST;
    case TThreadPriority::tpTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
  }
  return THREAD_PRIORITY_NORMAL;
}

bool TMMThreadEx::SetPriority(TThreadPriority Priority) {
  const DWORD Id = GetThreadID();
  // A thread that has not started yet takes the priority when it starts.
  if (Id == 0) return TThread::SetPriority(Priority);
  return SetThreadPriorityChecked(Id, MMSystemThreadPriority(Priority));
}
