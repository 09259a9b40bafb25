#include "platform/win/messages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/threads.h"

namespace {

struct ThreadQueue;

// The answer to a sent message or an awaited call. Guarded by the state lock; the
// waiter sleeps on its own queue's condition, so a waiting main thread also wakes for
// work arriving in its queue.
struct Completion {
  bool done = false;
  LRESULT result = 0;
  std::exception_ptr error;
  std::shared_ptr<ThreadQueue> waiter;
};

enum class ItemKind { Post, Send, Call };

struct Item {
  ItemKind kind = ItemKind::Post;
  HWND wnd = nullptr;
  TMessage msg;
  std::function<void()> call;
  std::shared_ptr<Completion> completion;
};

struct ThreadQueue {
  explicit ThreadQueue(DWORD Owner) : owner(Owner) {}
  const DWORD owner;
  std::deque<Item> items;
  std::condition_variable cv;
  bool wake = false;  // a WakeMainThread not yet seen by a wait
};

struct Window {
  std::shared_ptr<TWndMethod> method;
  std::shared_ptr<ThreadQueue> queue;
};

// One lock guards the window table and every queue: messages are few and short, and a
// single lock keeps post, removal and thread end free of ordering problems.
struct State {
  std::mutex m;
  std::unordered_map<std::uintptr_t, Window> windows;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  // Handles are never reused, so a stale handle can never reach a newer window.
  std::uintptr_t nextHandle = 1;

  std::mutex hookMutex;
  std::function<void()> wakeHook;
};

State& S() {
  // Never destroyed: threads that outlive static destruction may still post.
  static State* state = new State;
  return *state;
}

std::atomic<DWORD>& MainThreadId() {
  // The process's first thread has the process id as its thread id.
  static std::atomic<DWORD> id{static_cast<DWORD>(::getpid())};
  return id;
}

std::atomic<bool> g_terminating{false};

std::uintptr_t Key(HWND Wnd) { return reinterpret_cast<std::uintptr_t>(Wnd); }

bool InRange(UINT Msg, UINT MsgMin, UINT MsgMax) {
  return (MsgMin == 0 && MsgMax == 0) || (Msg >= MsgMin && Msg <= MsgMax);
}

// Caller holds the lock.
std::shared_ptr<ThreadQueue> QueueOfLocked(DWORD ThreadId) {
  auto& slot = S().queues[ThreadId];
  if (!slot) slot = std::make_shared<ThreadQueue>(ThreadId);
  return slot;
}

std::atomic<void (*)()> g_afterCompletion{nullptr};

void AfterCompletion() {
  if (auto Hook = g_afterCompletion.load(std::memory_order_acquire)) Hook();
}

// Caller holds the lock. The error is moved in: the waiter alone takes it out and drops it.
void CompleteLocked(Completion& C, LRESULT Result, std::exception_ptr Error) {
  C.done = true;
  C.result = Result;
  C.error = std::move(Error);
  if (C.waiter) C.waiter->cv.notify_all();
}

// A queue item that will never be dispatched: a waiting sender gets 0, a waiting caller
// an error, so nobody waits for ever. Caller holds the lock.
void AbandonLocked(Item& It) {
  if (!It.completion) return;
  if (It.kind == ItemKind::Call)
    CompleteLocked(*It.completion, 0,
                   std::make_exception_ptr(std::runtime_error("the thread ended before the call ran")));
  else
    CompleteLocked(*It.completion, 0, nullptr);
}

// When a thread that used the message layer ends, its windows and its queue go with it.
void ThreadEnded(const std::shared_ptr<ThreadQueue>& Queue) {
  State& s = S();
  // Handlers and calls are destroyed outside the lock: their captures may use this layer.
  std::deque<Item> dropped;
  std::vector<std::shared_ptr<TWndMethod>> methods;
  {
    std::lock_guard<std::mutex> lock(s.m);
    for (auto it = s.windows.begin(); it != s.windows.end();) {
      if (it->second.queue == Queue) {
        methods.push_back(std::move(it->second.method));
        it = s.windows.erase(it);
      } else {
        ++it;
      }
    }
    auto it = s.queues.find(Queue->owner);
    if (it != s.queues.end() && it->second == Queue) s.queues.erase(it);
    dropped.swap(Queue->items);
    for (Item& item : dropped) AbandonLocked(item);
  }
}

struct QueueGuard {
  QueueGuard() {
    std::lock_guard<std::mutex> lock(S().m);
    queue = QueueOfLocked(GetCurrentThreadId());
  }
  ~QueueGuard() { ThreadEnded(queue); }
  std::shared_ptr<ThreadQueue> queue;
};

// The calling thread's queue. Never call it with the state lock held: the first call on
// a thread takes the lock.
const std::shared_ptr<ThreadQueue>& OwnQueue() {
  thread_local QueueGuard guard;
  return guard.queue;
}

void CallWakeHook() {
  State& s = S();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(s.hookMutex);
    hook = s.wakeHook;
  }
  if (hook) hook();
}

// Caller holds the lock. The queue's thread is woken by WakeQueue once the lock is let go:
// told under the lock, it would wake only to wait for the lock once more.
std::shared_ptr<ThreadQueue> PushLocked(const std::shared_ptr<ThreadQueue>& Queue, Item It) {
  Queue->items.push_back(std::move(It));
  return Queue;
}

// Outside the lock: wakes the thread of a queue an item went to, and the main loop when
// it is the main thread's.
void WakeQueue(const std::shared_ptr<ThreadQueue>& Queue) {
  Queue->cv.notify_all();
  if (Queue->owner == MainThreadId().load()) CallWakeHook();
}

std::shared_ptr<TWndMethod> MethodOf(HWND Wnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.windows.find(Key(Wnd));
  return it == s.windows.end() ? nullptr : it->second.method;
}

// Runs one item taken from the calling thread's queue; false when it was dropped
// (its window had gone meanwhile).
bool Dispatch(Item& It) {
  State& s = S();
  switch (It.kind) {
    case ItemKind::Post: {
      auto method = MethodOf(It.wnd);
      if (!method) return false;
      if (*method) (*method)(It.msg);
      return true;
    }
    case ItemKind::Send: {
      auto method = MethodOf(It.wnd);
      std::exception_ptr error;
      if (method && *method) {
        try {
          (*method)(It.msg);
        } catch (...) {
          error = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> lock(s.m);
        CompleteLocked(*It.completion, method ? It.msg.Result : 0, std::move(error));
      }
      AfterCompletion();
      return method != nullptr;
    }
    case ItemKind::Call: {
      if (!It.completion) {
        if (It.call) It.call();
        return true;
      }
      std::exception_ptr error;
      try {
        if (It.call) It.call();
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(s.m);
        CompleteLocked(*It.completion, 0, std::move(error));
      }
      AfterCompletion();
      return true;
    }
  }
  return false;
}

// Takes the first item of the calling thread's queue; false when it is empty.
bool PopOwn(Item& Out) {
  const auto& queue = OwnQueue();
  std::lock_guard<std::mutex> lock(S().m);
  if (queue->items.empty()) return false;
  Out = std::move(queue->items.front());
  queue->items.pop_front();
  return true;
}

// Blocks until C is done. The main thread serves its queue meanwhile, so a worker it
// waits for can itself wait for the main thread. An exception of a served item is kept
// and raised once the wait is over, so the wait is never abandoned half-way.
void AwaitCompletion(const std::shared_ptr<Completion>& C) {
  State& s = S();
  const auto& queue = OwnQueue();
  const bool serve = IsMainThread();
  std::exception_ptr deferred;
  std::unique_lock<std::mutex> lock(s.m);
  while (!C->done) {
    if (serve && !queue->items.empty()) {
      Item item = std::move(queue->items.front());
      queue->items.pop_front();
      lock.unlock();
      try {
        Dispatch(item);
      } catch (...) {
        if (!deferred) deferred = std::current_exception();
      }
      item = Item{};
      lock.lock();
      continue;
    }
    queue->cv.wait(lock);
  }
  // The error leaves the completion with the waiter, its one owner from here: an exception's
  // count of owners lives in the C++ runtime, out of the thread checker's sight, so a last
  // owner on the dispatching thread would read as a delete racing the waiter's use of it.
  std::exception_ptr error = std::move(C->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
  if (deferred) std::rethrow_exception(deferred);
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  auto queue = OwnQueue();
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  const std::uintptr_t handle = s.nextHandle++;
  s.windows[handle] = Window{std::make_shared<TWndMethod>(std::move(Method)), std::move(queue)};
  return reinterpret_cast<HWND>(handle);
}

void DeallocateHWnd(HWND Wnd) {
  if (!Wnd) return;
  State& s = S();
  // The handler and dropped items are destroyed outside the lock.
  std::vector<Item> dropped;
  std::shared_ptr<TWndMethod> method;
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.windows.find(Key(Wnd));
    if (it == s.windows.end()) return;
    method = std::move(it->second.method);
    queue = it->second.queue;
    s.windows.erase(it);
    auto& items = queue->items;
    for (auto i = items.begin(); i != items.end();) {
      if (i->wnd == Wnd) {
        AbandonLocked(*i);
        dropped.push_back(std::move(*i));
        i = items.erase(i);
      } else {
        ++i;
      }
    }
  }
}

bool IsWindow(HWND Wnd) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  return s.windows.count(Key(Wnd)) != 0;
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  State& s = S();
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.windows.find(Key(Wnd));
    if (it == s.windows.end()) return false;
    Item item;
    item.kind = ItemKind::Post;
    item.wnd = Wnd;
    item.msg = TMessage{Msg, WParam, LParam, 0};
    target = PushLocked(it->second.queue, std::move(item));
  }
  WakeQueue(target);
  return true;
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  State& s = S();
  const auto& own = OwnQueue();
  auto completion = std::make_shared<Completion>();
  std::shared_ptr<ThreadQueue> target;
  {
    std::unique_lock<std::mutex> lock(s.m);
    auto it = s.windows.find(Key(Wnd));
    if (it == s.windows.end()) return 0;
    if (it->second.queue == own) {
      auto method = it->second.method;
      lock.unlock();
      TMessage message{Msg, WParam, LParam, 0};
      if (*method) (*method)(message);
      return message.Result;
    }
    completion->waiter = own;
    Item item;
    item.kind = ItemKind::Send;
    item.wnd = Wnd;
    item.msg = TMessage{Msg, WParam, LParam, 0};
    item.completion = completion;
    target = PushLocked(it->second.queue, std::move(item));
  }
  WakeQueue(target);
  AwaitCompletion(completion);
  return completion->result;
}

bool PeekMessage(HWND& OutWnd, TMessage& Out, HWND Wnd, UINT MsgMin, UINT MsgMax, UINT RemoveMsg) {
  State& s = S();
  const auto& queue = OwnQueue();
  for (;;) {
    Item sent;
    {
      std::lock_guard<std::mutex> lock(s.m);
      auto it = std::find_if(queue->items.begin(), queue->items.end(),
                             [](const Item& i) { return i.kind == ItemKind::Send; });
      if (it == queue->items.end()) break;
      sent = std::move(*it);
      queue->items.erase(it);
    }
    Dispatch(sent);
  }
  std::lock_guard<std::mutex> lock(s.m);
  for (auto it = queue->items.begin(); it != queue->items.end(); ++it) {
    if (it->kind != ItemKind::Post || (Wnd && it->wnd != Wnd) || !InRange(it->msg.Msg, MsgMin, MsgMax)) continue;
    OutWnd = it->wnd;
    Out = it->msg;
    if (RemoveMsg & PM_REMOVE) queue->items.erase(it);
    return true;
  }
  return false;
}

int RemovePendingMessages(HWND Wnd, UINT MsgMin, UINT MsgMax) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.windows.find(Key(Wnd));
  if (it == s.windows.end()) return 0;
  return static_cast<int>(std::erase_if(it->second.queue->items, [&](const Item& i) {
    return i.kind == ItemKind::Post && i.wnd == Wnd && InRange(i.msg.Msg, MsgMin, MsgMax);
  }));
}

void DispatchMessage(HWND Wnd, TMessage& Msg) {
  auto method = MethodOf(Wnd);
  if (method && *method) (*method)(Msg);
}

int ProcessThreadMessages() {
  std::size_t waiting = 0;
  {
    const auto& queue = OwnQueue();
    std::lock_guard<std::mutex> lock(S().m);
    waiting = queue->items.size();
  }
  // Only what was there at the start: a handler that posts again can't keep us here.
  int handled = 0;
  for (std::size_t i = 0; i < waiting; ++i) {
    Item item;
    if (!PopOwn(item)) break;
    if (Dispatch(item)) ++handled;
  }
  return handled;
}

bool WaitForThreadMessage(DWORD Milliseconds) {
  State& s = S();
  const auto& queue = OwnQueue();
  std::unique_lock<std::mutex> lock(s.m);
  auto ready = [&] { return !queue->items.empty() || queue->wake; };
  if (Milliseconds == 0xFFFFFFFFu)
    queue->cv.wait(lock, ready);
  else
    queue->cv.wait_for(lock, std::chrono::milliseconds(Milliseconds), ready);
  queue->wake = false;
  return !queue->items.empty();
}

void WakeMainThread() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto queue = QueueOfLocked(MainThreadId().load());
  queue->wake = true;
  queue->cv.notify_all();
}

bool IsMainThread() { return GetCurrentThreadId() == MainThreadId().load(); }

void SetMainThread() { MainThreadId().store(GetCurrentThreadId()); }

void RunOnMainThread(std::function<void()> Call, bool Wait) {
  if (!Call) return;
  if (Wait && IsMainThread()) {
    Call();
    return;
  }
  State& s = S();
  std::shared_ptr<Completion> completion;
  if (Wait) {
    completion = std::make_shared<Completion>();
    completion->waiter = OwnQueue();
  }
  std::shared_ptr<ThreadQueue> target;
  {
    std::lock_guard<std::mutex> lock(s.m);
    Item item;
    item.kind = ItemKind::Call;
    item.call = std::move(Call);
    item.completion = completion;
    target = PushLocked(QueueOfLocked(MainThreadId().load()), std::move(item));
  }
  WakeQueue(target);
  if (completion) AwaitCompletion(completion);
}

void TMainThreadPoster::Post(std::function<void()> Call) const {
  RunOnMainThread(
      [Alive = std::weak_ptr<bool>(alive_), Call = std::move(Call)] {
        const auto Still = Alive.lock();
        if (Still && *Still) Call();
      },
      false);
}

void SetMainLoopWakeHook(std::function<void()> Hook) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.hookMutex);
  s.wakeHook = std::move(Hook);
}

void PumpMainLoop(DWORD Milliseconds, const std::function<bool()>& Until) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(Milliseconds);
  for (;;) {
    ProcessThreadMessages();
    if (Until && Until()) return;
    const auto now = Clock::now();
    if (now >= deadline) return;
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // The condition may turn true without a message: look again every few milliseconds.
    if (Until) remaining = std::min(remaining, std::chrono::milliseconds(5));
    WaitForThreadMessage(static_cast<DWORD>(remaining.count()));
  }
}

void SetAfterCompletionHookForTesting(void (*Hook)()) { g_afterCompletion.store(Hook, std::memory_order_release); }

bool IsApplicationTerminating() { return g_terminating.load(); }

void SetApplicationTerminating(bool Terminating) { g_terminating.store(Terminating); }
