/*
 * Installs Route as the plug-in's message handler, and Route turns each message into a forms-layer
 * message box request through ShowBox. A deferral stores its Context process-wide in two forms, a
 * raw owner and a guarded pointer, and puts back the previous one when destroyed, so deferrals
 * nest in stack order.
 */
#include "plugin/window_messages.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "platform/forms/services.h"
#include "plugin/plugin_messages.h"

namespace {

// The context of the deferral in force (GUI thread only, like every box).
QPointer<QObject>& DeferContext() {
  static QPointer<QObject> context;
  return context;
}
// The raw pointer tells whether a deferral is in force; the guarded one goes null once its object
// is destroyed, so under a deferral whose context is gone, boxes show at once.
QObject* deferOwner = nullptr;

bool ShowBox(const std::string& Text, const std::string& Caption, TPluginMessageKind Kind) {
  TMessageBoxRequest request;
  request.Caption = Caption;
  request.Text = Text;
  switch (Kind) {
    case TPluginMessageKind::pmError:
      request.Type = TMsgDlgType::mtError;
      request.Buttons = mbOK;
      break;
    case TPluginMessageKind::pmInformation:
      request.Type = TMsgDlgType::mtInformation;
      request.Buttons = mbOK;
      break;
    case TPluginMessageKind::pmConfirm:
      request.Type = TMsgDlgType::mtWarning;
      request.Buttons = mbYes | mbNo;
      request.DefaultButton = mbNo;
      break;
  }
  const TModalResult answer = MessageBoxService().ShowMessageBox(request);
  // Only OK or Yes count as true; No, and any other result, give false.
  return answer == mrOk || answer == mrYes;
}

bool Route(const std::string& Text, const std::string& Caption, TPluginMessageKind Kind) {
  QObject* context = deferOwner != nullptr ? DeferContext().data() : nullptr;
  // A queued box reports true before the user sees it; confirmations always ask at once because
  // the caller needs the real answer.
  if (context != nullptr && Kind != TPluginMessageKind::pmConfirm) {
    QMetaObject::invokeMethod(
        context, [Text, Caption, Kind] { ShowBox(Text, Caption, Kind); }, Qt::QueuedConnection);
    return true;
  }
  return ShowBox(Text, Caption, Kind);
}

}  // namespace

void ConnectPluginMessages() { SetPluginMessageHandler(Route); }

void DisconnectPluginMessages() { SetPluginMessageHandler({}); }

TDeferredPluginMessages::TDeferredPluginMessages(QObject* Context) : previous_(deferOwner) {
  deferOwner = Context;
  DeferContext() = Context;
}

TDeferredPluginMessages::~TDeferredPluginMessages() {
  deferOwner = previous_;
  DeferContext() = previous_;
}
