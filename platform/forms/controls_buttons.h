#pragma once
// Push buttons, speed buttons, check boxes and radio buttons.
//
// Event rules of the class library: a user's click fires OnClick; setting Checked in code
// fires OnClick when the value changes (a radio button only when it becomes checked, and
// it unchecks its siblings silently); setting a speed button's Down fires nothing.

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/services.h"

class QAbstractButton;

// Shows a caption with '&' accelerators as the class library shows it: one '&' marks
// the next letter and is not shown; "&&" shows one '&'.
std::string StripAccelerator(const std::string& Caption);
class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  std::string ClassName() const override { return "TButton"; }
  bool GetDefault() const { return default_; }
  void SetDefault(bool Value);
  bool GetCancel() const { return cancel_; }
  void SetCancel(bool Value) { cancel_ = Value; }
  TModalResult GetModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult Value) { modalResult_ = Value; }
  // Sets the form's ModalResult (when this button has one), then OnClick.
  void Click() override;

 protected:
  void TextChanged() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

// The pictures a speed button can show in place of a bitmap: the style's own icons.
enum class TSpeedGlyph { sgNone, sgSave, sgDelete };

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  std::string ClassName() const override { return "TSpeedButton"; }
  bool GetDown() const { return down_; }
  void SetDown(bool Value);
  int GetGroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int Value) { groupIndex_ = Value; }
  bool GetAllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool Value) { allowAllUp_ = Value; }
  bool GetFlat() const { return flat_; }
  void SetFlat(bool Value);
  TSpeedGlyph GetGlyph() const { return glyph_; }
  void SetGlyph(TSpeedGlyph Value);
  // A grouped button goes down (or up, when AllowAllUp lets it), then OnClick.
  void Click() override;

 protected:
  void TextChanged() override;
  bool WidgetEvent(QEvent* Event) override;

 private:
  void ApplyDown();
  void ApplyGlyph();
  bool down_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  bool flat_ = false;
  TSpeedGlyph glyph_ = TSpeedGlyph::sgNone;
  bool glyphPending_ = false;
};

// The base of check boxes and radio buttons: a caption beside a mark that is checked or
// not. The widget always shows Checked: its own toggle on a click is undone at once and
// the click goes through Click, which each kind gives its own rule.
class TButtonControl : public TControl {
 public:
  bool GetChecked() const { return checked_; }
  // A change runs CheckedChanged.
  void SetChecked(bool Value);

 protected:
  using TControl::TControl;
  // Takes the kind's button widget at its first size; called once by its constructor.
  void SetButtonWidget(QAbstractButton* Button, int Width, int Height);
  // After Checked changed, in code or by a click: fires OnClick.
  virtual void CheckedChanged();
  void TextChanged() override;

 private:
  bool checked_ = false;
};

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  std::string ClassName() const override { return "TCheckBox"; }
  // The user's click: toggles and fires OnClick.
  void Click() override;
};

class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* AOwner);
  std::string ClassName() const override { return "TRadioButton"; }
  // The user's click checks the button (firing OnClick when it was not checked).
  void Click() override;

 protected:
  // A button just checked unchecks its siblings, then fires OnClick; unchecked, it fires
  // nothing.
  void CheckedChanged() override;
};
