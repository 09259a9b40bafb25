#pragma once
// Connects the plug-in's message function to the forms layer's message boxes. GUI thread.

class QObject;

// From now on PluginMessage shows a message box through the forms layer's service.
void ConnectPluginMessages();
// Back to standard error.
void DisconnectPluginMessages();

// While one lives, error and information boxes are queued to the event loop and shown once
// the call that raised them has returned (Init runs under the host's lock, where a modal
// loop must not run); such a message reports OK at once. Questions still ask at once. The
// queued boxes go with Context when it is destroyed first.
class TDeferredPluginMessages {
 public:
  explicit TDeferredPluginMessages(QObject* Context);
  ~TDeferredPluginMessages();
  TDeferredPluginMessages(const TDeferredPluginMessages&) = delete;
  TDeferredPluginMessages& operator=(const TDeferredPluginMessages&) = delete;

 private:
  QObject* previous_;
};
