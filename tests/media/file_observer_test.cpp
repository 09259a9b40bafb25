/*
 * Tests the observable subject and its observers: notification runs from the last attached to the
 * first and passes the sender through, and an observer detached or destroyed during a round is
 * skipped. Attaching an observer to a second subject moves it there, and destroying either side
 * breaks the link.
 */
#include "media/file_observer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(Observers, NotifiedLastAttachedFirstWithTheSender) {
  TMMObservable subject;
  TObject sender;
  std::vector<int> calls;
  TMMObserver a;
  TMMObserver b;
  TMMObserver c;
  a.OnNotify = [&](TMMObserver* o, TObject* s) {
    EXPECT_EQ(o, &a);
    EXPECT_EQ(s, &sender);
    calls.push_back(1);
  };
  b.OnNotify = [&](TMMObserver*, TObject*) { calls.push_back(2); };
  c.OnNotify = [&](TMMObserver*, TObject*) { calls.push_back(3); };
  subject.Attach(&a);
  subject.Attach(&b);
  subject.Attach(&c);
  // A null observer is ignored; the round still reaches exactly the three real ones.
  subject.Attach(nullptr);
  subject.Notify(&sender);
  EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
}

TEST(Observers, DetachingDuringARoundSkipsTheDetached) {
  TMMObservable subject;
  std::vector<int> calls;
  TMMObserver a;
  auto b = std::make_unique<TMMObserver>();
  TMMObserver c;
  a.OnNotify = [&](TMMObserver*, TObject*) { calls.push_back(1); };
  b->OnNotify = [&](TMMObserver*, TObject*) { calls.push_back(2); };
  // The first one called detaches itself and destroys the next.
  c.OnNotify = [&](TMMObserver* self, TObject*) {
    calls.push_back(3);
    subject.Detach(self);
    b.reset();
  };
  subject.Attach(&a);
  subject.Attach(b.get());
  subject.Attach(&c);
  subject.Notify(nullptr);
  // c runs first and removes itself and b, so only a is called after it.
  EXPECT_EQ(calls, (std::vector<int>{3, 1}));
  // Detaching clears the observer's link to the subject.
  EXPECT_EQ(c.GetObservable(), nullptr);
}

TEST(Observers, AttachMovesAnObserverAndDestructionDetaches) {
  TMMObserver moving;
  int calls = 0;
  moving.OnNotify = [&](TMMObserver*, TObject*) { ++calls; };
  TMMObservable first;
  {
    TMMObservable second;
    first.Attach(&moving);
    // Attaching to second moves the observer off first, so first's Notify calls nobody.
    second.Attach(&moving);
    EXPECT_EQ(moving.GetObservable(), &second);
    first.Notify(nullptr);
    EXPECT_EQ(calls, 0);
    first.Detach(&moving);
    // Detaching from a subject the observer has left does not touch its link to the other.
    EXPECT_EQ(moving.GetObservable(), &second) << "only an observer attached there";
  }
  // Destroying second unlinked the observer.
  EXPECT_EQ(moving.GetObservable(), nullptr);
  {
    TMMObserver shortLived;
    first.Attach(&shortLived);
  }
  // shortLived detached itself when it was destroyed, so this round reaches no freed observer.
  first.Notify(nullptr);
}

}  // namespace
