/*
 * Tests the TComponent ownership model with components that log what happens to them. It covers
 * how an owner frees what it owns, how removal notices travel through the owner and to registered
 * observers, how loading scopes hold back Loaded until the outermost scope closes, how names are
 * checked, and what happens when freeing or constructing throws. Probe appends each teardown,
 * Loaded call and removal notice to the shared g_log, and most tests compare the log with an exact
 * sequence, so the order of entries is what they pin down. The fixture empties the log before each
 * test and removes the application exception handler after it.
 */
#include "platform/vcl/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/exceptions.h"

namespace {

// Tests usually clear this again after building their components, so entries made during setup are
// not compared.
std::vector<std::string> g_log;

// A component that logs what happens to it and drops its link when the linked one goes.
class Probe : public TComponent {
 public:
  Probe(TComponent* AOwner, std::string Tag) : TComponent(AOwner), tag_(std::move(Tag)) {}
  std::string ClassName() const override { return "Probe"; }

  // Registering with FreeNotification makes Other send this Probe an opRemove notice when Other is
  // freed. That notice is how Notification clears link_.
  void SetLink(Probe* Other) {
    link_ = Other;
    if (Other) Other->FreeNotification(this);
  }
  Probe* Link() const { return link_; }

  void Loaded() override {
    TComponent::Loaded();
    // Runs after the base Loaded, so the suffixes show which state flags are still set once the
    // base has run.
    g_log.push_back("loaded " + tag_ + (HasState(csReading) ? " reading" : "") +
                    (HasState(csLoading) ? " loading" : ""));
  }

  // When this is not empty, BeforeDestruction throws an Exception with this text, which tests how
  // failures during Free are reported.
  std::string throwOnFree;

 protected:
  void BeforeDestruction() override {
    // The entry is logged before any throw, so the log shows that teardown began even when it
    // fails.
    g_log.push_back("free " + tag_ + (HasState(csDestroying) ? "" : " (not destroying)"));
    if (!throwOnFree.empty()) throw Exception(throwOnFree);
    TComponent::BeforeDestruction();
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == TOperation::opRemove) {
      g_log.push_back(tag_ + " told " + static_cast<Probe*>(AComponent)->tag_ + " goes");
      // Dropping the link on removal keeps link_ from pointing at a freed component.
      if (AComponent == link_) link_ = nullptr;
    }
    TComponent::Notification(AComponent, Operation);
  }

 private:
  std::string tag_;
  Probe* link_ = nullptr;
};

class ComponentModel : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  void TearDown() override { SetApplicationExceptionHandler(nullptr); }
};

TEST_F(ComponentModel, OwnerFreesItsComponentsLastMadeFirstAfterItsOwnBody) {
  Probe* form = new Probe(nullptr, "form");
  Probe* panel = new Probe(form, "panel");
  new Probe(panel, "button");
  new Probe(form, "timer");
  g_log.clear();
  form->Free();
  // Each child leaves with a notice to the owner, which passes it to the rest.
  EXPECT_EQ(g_log, (std::vector<std::string>{"free form", "form told timer goes", "timer told timer goes",
                                             "panel told timer goes", "button told timer goes", "free timer",
                                             "form told panel goes", "panel told panel goes",
                                             "button told panel goes", "free panel", "panel told button goes",
                                             "button told button goes", "free button"}));
}

TEST_F(ComponentModel, AFreedComponentIsClearedFromItsObserversEitherWay) {
  TComponentPtr<Probe> left(new Probe(nullptr, "left"));
  TComponentPtr<Probe> right(new Probe(nullptr, "right"));
  Probe* source = new Probe(left.get(), "source");
  Probe* sink = new Probe(right.get(), "sink");
  // The two Probes have different owners, so each can learn of the other's removal only through
  // its FreeNotification registration.
  sink->SetLink(source);
  source->SetLink(sink);

  source->Free();
  EXPECT_EQ(sink->Link(), nullptr);

  // The observer goes first: the observed must not tell it anything later (the sanitizer
  // would see a use after free).
  Probe* again = new Probe(left.get(), "again");
  // Here the observer, sink, is freed first while again still holds a registration with it.
  again->SetLink(sink);
  sink->SetLink(again);
  sink->Free();
  EXPECT_EQ(again->Link(), nullptr);
  g_log.clear();
  again->Free();
  // No entry mentions sink: once sink was freed, again sent it no notice.
  EXPECT_EQ(g_log, (std::vector<std::string>{"free again", "left told again goes", "again told again goes"}));
}

TEST_F(ComponentModel, ComponentsOfOneOwnerHearOfEachOtherThroughTheOwner) {
  TComponentPtr<Probe> form(new Probe(nullptr, "form"));
  Probe* source = new Probe(form.get(), "source");
  Probe* sink = new Probe(form.get(), "sink");
  sink->SetLink(source);
  g_log.clear();
  source->Free();
  EXPECT_EQ(sink->Link(), nullptr);
  // Sink is told only once, although it hears both as a sibling under form and through its own
  // registration with source.
  EXPECT_EQ(g_log, (std::vector<std::string>{"free source", "form told source goes", "sink told source goes",
                                             "source told source goes"}));
}

// A base whose teardown calls a virtual that a derived class overrides: the override runs.
class Node : public TComponent {
 public:
  using TComponent::TComponent;
  virtual void Stop() { g_log.push_back("Node::Stop"); }

 protected:
  void BeforeDestruction() override {
    // BeforeDestruction runs before any destructor, so this virtual call reaches Driver::Stop. A
    // call made from Node's destructor would reach Node::Stop instead.
    Stop();
    g_log.push_back("Node teardown");
    TComponent::BeforeDestruction();
  }
};

class Driver : public Node {
 public:
  using Node::Node;
  void Stop() override { g_log.push_back("Driver::Stop"); }

 protected:
  void BeforeDestruction() override {
    g_log.push_back("Driver teardown");
    Node::BeforeDestruction();
  }
};

TEST_F(ComponentModel, TeardownOfTheBaseStillDispatchesToTheDerivedClass) {
  TComponentPtr<TComponent> owner(new TComponent(nullptr));
  new Driver(owner.get());
  // Freeing the owner frees the Driver it owns, which drives the teardown chain.
  owner.reset();
  EXPECT_EQ(g_log, (std::vector<std::string>{"Driver teardown", "Driver::Stop", "Node teardown"}));
}

TEST_F(ComponentModel, LoadedRunsInCreationOrderWhenTheOutermostScopeCloses) {
  TComponentPtr<Probe> form(new Probe(nullptr, "form"));
  TComponentPtr<Probe> ownerless;
  {
    TLoadingScope outer;
    Probe* a = new Probe(form.get(), "a");
    // A component created inside a scope carries both csLoading and csReading until it is loaded.
    EXPECT_TRUE(a->HasState(csLoading) && a->HasState(csReading));
    Probe* doomed = nullptr;
    {
      TLoadingScope inner;
      new Probe(form.get(), "b");
      doomed = new Probe(form.get(), "doomed");
    }
    // The inner scope's own Loaded calls wait for the outer scope, so closing the inner one logs
    // nothing.
    EXPECT_TRUE(g_log.empty()) << "the inner scope closing loads nothing";
    // An ownerless component made inside the scope is loaded as well ("loaded c").
    ownerless.reset(new Probe(nullptr, "c"));
    // A component freed before the scope closes gets no Loaded call, so "doomed" is missing from
    // the log.
    doomed->Free();
    g_log.clear();
  }
  // Reading is over for all before the first Loaded; loading ends in each Loaded.
  EXPECT_EQ(g_log, (std::vector<std::string>{"loaded a", "loaded b", "loaded c"}));
  // A Probe's tag is not its Name. No name was set here, so the lookup finds nothing.
  EXPECT_FALSE(form->FindComponent("a"));
  Probe* later = new Probe(form.get(), "later");
  // A component created after the scope has closed starts with no state flags.
  EXPECT_EQ(later->GetComponentState(), 0u);
  for (int i = form->ComponentCount() - 1; i >= 0; --i)
    EXPECT_FALSE(form->Components(i)->HasState(csLoading | csReading));
}

TEST_F(ComponentModel, NamesAreIdentifiersUniqueInTheOwnerAndFoundWithoutRegardToCase) {
  TComponentPtr<TComponent> form(new TComponent(nullptr));
  TComponent* s1 = new TComponent(form.get());
  s1->SetName("S1");
  TComponent* s2 = new TComponent(form.get());
  s2->SetName("s2");
  // Lookup ignores case: "s1" finds the component named "S1".
  EXPECT_EQ(form->FindComponent("s1"), s1);
  EXPECT_EQ(form->FindComponent("S2"), s2);
  EXPECT_EQ(form->FindComponent(""), nullptr);
  EXPECT_EQ(form->FindComponent("S3"), nullptr);

  try {
    // The duplicate check also ignores case, and the message quotes the name that was asked for.
    s2->SetName("s1");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "A component named s1 already exists");
  }
  try {
    // Names must be identifiers, so a leading digit or a space is refused.
    s2->SetName("2nd label");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "'2nd label' is not a valid component name");
  }
  TComponent* stray = new TComponent(nullptr);
  stray->SetName("S1");
  EXPECT_THROW(form->InsertComponent(stray), EComponentError);
  EXPECT_EQ(stray->GetOwner(), nullptr);
  stray->Free();
}

TEST_F(ComponentModel, AssignWithoutASupportingClassRaisesTheLibraryText) {
  TComponentPtr<Probe> a(new Probe(nullptr, "a"));
  TComponentPtr<TComponent> b(new TComponent(nullptr));
  try {
    // The message takes the source's class name from the ClassName override.
    b->Assign(a.get());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a Probe to a TComponent");
  }
  EXPECT_THROW(b->Assign(nullptr), EConvertError);
}

TEST_F(ComponentModel, AnExceptionDuringFreeIsReportedAndFreeingCompletes) {
  std::vector<std::string> reported;
  // An exception raised during Free reaches this handler instead of leaving Free.
  SetApplicationExceptionHandler([&](std::exception_ptr e) { reported.push_back(ExceptionText(e)); });
  Probe* form = new Probe(nullptr, "form");
  Probe* child = new Probe(form, "child");
  child->throwOnFree = "child broke";
  Probe* outside = new Probe(nullptr, "outside");
  outside->SetLink(child);
  form->Free();
  EXPECT_EQ(reported, (std::vector<std::string>{"child broke"}));
  // The outside observer was still told that child went, which shows freeing went on past the
  // failed teardown.
  EXPECT_EQ(outside->Link(), nullptr);
  outside->Free();
}

class Failing : public Probe {
 public:
  explicit Failing(TComponent* AOwner) : Probe(AOwner, "failing") {
    new Probe(this, "part");
    throw Exception("no device");
  }
};

TEST_F(ComponentModel, AConstructorThatRaisesLeavesNoDanglingComponent) {
  TComponentPtr<Probe> form(new Probe(nullptr, "form"));
  {
    TLoadingScope scope;
    EXPECT_THROW(new Failing(form.get()), Exception);
  }
  EXPECT_EQ(form->ComponentCount(), 0);
}

}  // namespace
