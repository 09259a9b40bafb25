#pragma once
// Labels, one-line edits and memos.
//
// An edit fires OnChange whenever its text changes, by the user or in code (the class
// library's rule); setting the same text fires nothing. OnExit fires when the edit loses
// the keyboard focus.

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/string_items.h"

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  std::string ClassName() const override { return "TLabel"; }
  TAlignment GetAlignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  // With AutoSize (the default) the label takes the size of its text.
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);
  bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SettleSize() const override;

 protected:
  void TextChanged() override;
  bool WidgetEvent(QEvent* Event) override;

 private:
  // Takes the size of the text now.
  void FitText();

  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool autoSize_ = true;
  bool wordWrap_ = false;
  // The text changed while the label was not styled yet: its size is taken when it is styled
  // (its window first shows) or when asked for, whichever comes first.
  bool fitPending_ = false;
  bool polishing_ = false;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* AOwner);
  std::string ClassName() const override { return "TEdit"; }
  std::string GetText() const override;
  void SetText(const std::string& Value) override;
  bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);
  int GetMaxLength() const { return maxLength_; }
  void SetMaxLength(int Value);

  TNotifyEvent OnChange;
  TNotifyEvent OnExit;

  // The user typed: the new text of the edit.
  void UserEdit(const std::string& Text);
  void UserExit();

 protected:
  bool WidgetEvent(QEvent* Event) override;
  // Checks and reshapes text the user typed (number edits allow digits only).
  virtual std::string FilterUserText(const std::string& Text) const { return Text; }
  virtual void Changed();

 private:
  std::string text_;
  bool readOnly_ = false;
  int maxLength_ = 0;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* AOwner);
  std::string ClassName() const override { return "TMemo"; }
  TStringItems& Lines() { return lines_; }
  std::string GetText() const override { return lines_.GetText(); }
  void SetText(const std::string& Value) override;
  bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);
  bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);

  TNotifyEvent OnChange;

 private:
  void Sync();
  TStringItems lines_;
  bool settingText_ = false;
  bool readOnly_ = false;
  bool wordWrap_ = true;
};
