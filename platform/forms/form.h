#pragma once
// TForm: a top-level window with the class library's border and style flags, showing,
// closing and modal rules, and form events.
//
// Closing follows the class library: Close asks OnCloseQuery, then OnClose with the
// action caHide; caNone keeps the window, caFree frees it later, and closing the main
// form ends the application. A modal form ends its ShowModal when its ModalResult becomes
// non-zero and the same close handlers agree. All form events run on the GUI thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>

#include "platform/forms/control.h"
#include "platform/forms/services.h"
#include "platform/win/messages.h"

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TBorderIcon : unsigned { biSystemMenu = 1u << 0, biMinimize = 1u << 1, biMaximize = 1u << 2, biHelp = 1u << 3 };
using TBorderIcons = unsigned;

class TMainMenu;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TMessageEvent = std::function<void(TMessage& Message)>;

class TForm : public TControl {
 public:
  explicit TForm(TComponent* AOwner);
  std::string ClassName() const override { return "TForm"; }

  // Fires OnCreate; TApplication::CreateForm calls it once the form's constructor has
  // placed its controls. A hidden form's controls are styled by the skin when it first shows.
  // Later calls do nothing.
  void AfterConstruction();

  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  TFormStyle GetFormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle Value);
  // Where the window comes up each time it shows. A centred one comes up beside the windows
  // that stay on top (and do not own it) where they would cover it, on the screen.
  TPosition GetPosition() const { return position_; }
  void SetPosition(TPosition Value) { position_ = Value; }
  TBorderIcons GetBorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons Value);
  TWindowState GetWindowState() const;
  void SetWindowState(TWindowState Value);
  bool GetKeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool Value);
  // The window this one belongs to (the creation parameters' parent of a tool window): it
  // stays above that window and leaves its task-bar entry to it. nullptr: a window of its own.
  TForm* GetOwnerWindow() const { return ownerWindow_; }
  void SetOwnerWindow(TForm* Value);

  void SetVisible(bool Value) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  bool Showing() const override;
  // Shows the form and puts it in front of the others.
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  bool CloseQuery();

  // Shows the form modally and returns its ModalResult. Raises EInvalidOperation
  // "Cannot make a visible window modal" when the form is already shown.
  TModalResult ShowModal();
  TModalResult GetModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult Value);
  bool IsModal() const { return modal_; }
  // The modal loop asks this once ModalResult is set: it runs the close handlers and
  // says whether the modal run may end (ModalResult is reset to mrNone when not).
  bool EndModalRequested();

  // Frees the form once the current event has been handled.
  void Release();

  // The top-level widget as a window handle (for the plug-in interface).
  HWND GetHandle() const { return WidgetToHandle(Widget()); }
  // A message window of this form: messages posted to it from any thread reach
  // OnMessage on the GUI thread.
  HWND GetMessageHandle();
  bool PostMessage(UINT Msg, WPARAM WParam, LPARAM LParam);

  // Puts the menu bar on top of the form; the controls move below it.
  void SetMenu(TMainMenu* Menu);
  TMainMenu* GetMenu() const { return menu_; }

  // The canvas while OnPaint runs (nullptr otherwise).
  TCanvas* GetCanvas() const { return canvas_; }

  // The button that Enter and Escape press.
  void UserKeyReturn();
  void UserKeyEscape();
  // The window's close box.
  void UserCloseBox();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnResize;
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TMessageEvent OnMessage;

 protected:
  // A form whose constructor raised is never freed through BeforeDestruction; it must
  // still leave the application's list.
  ~TForm() override;
  void BeforeDestruction() override;
  void ApplyVisible() override;
  bool WidgetEvent(QEvent* Event) override;
  void Resized() override;
  QWidget* ClientWidget() const override;
  void DoClose(TCloseAction& Action);
  // The caption is the window's title.
  void TextChanged() override;

 private:
  void ApplyWindowFlags();
  void DeferStyling();
  // Places the window as its Position asks and keeps it whole on the screen.
  void PlaceOnShow();
  // Centres the window on Area, beside the windows that stay on top where they would cover it.
  void PlaceCentred(const QRect& Area);
  void NotifyResize();
  void LayoutClient();
  TControl* FindDefaultButton(bool Default) const;

  TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  TPosition position_ = TPosition::poDesigned;
  TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool created_ = false;
  bool keyPreview_ = false;
  bool inShow_ = false;
  // Where it showed before a window manager framed it: kept whole from there once it has.
  std::optional<QPoint> placedUnframed_;
  QObject* previewFilter_ = nullptr;
  HWND messageWindow_ = nullptr;
  TCanvas* canvas_ = nullptr;
  TMainMenu* menu_ = nullptr;
  TForm* ownerWindow_ = nullptr;
  std::vector<TForm*> ownedWindows_;  // the windows whose owner window this one is
  QWidget* client_ = nullptr;
  int notifiedWidth_ = -1;
  int notifiedHeight_ = -1;
};

// The form a control sits on (nullptr when it is on none).
TForm* GetParentForm(const TControl* Control);
