#pragma once
// The component pack's buttons, drawn by us: the bitmap button with its Down state (the
// transport buttons of the player) and the colour button that opens the colour dialog.
//
// A bitmap button's Down is set in code and fires nothing; a user's click fires OnClick.
// A colour button's Color set in code, or chosen in its dialog, fires OnChange when it
// changes.

#include <string>

#include "platform/forms/control.h"

// The picture on a bitmap button.
enum class TMMGlyph { glNone, glPlay, glPause, glStop, glEject, glForward, glBackward, glLoop, glRecord, glFile };

class TMMBitmapButton : public TControl {
 public:
  explicit TMMBitmapButton(TComponent* AOwner);
  std::string ClassName() const override { return "TMMBitmapButton"; }
  bool GetDown() const { return down_; }
  void SetDown(bool Value);
  TMMGlyph GetGlyph() const { return glyph_; }
  void SetGlyph(TMMGlyph Value);

 protected:
  void Paint(QPainter& Painter) override;
  void TextChanged() override { Invalidate(); }
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  bool down_ = false;
  bool pressed_ = false;
  TMMGlyph glyph_ = TMMGlyph::glNone;
};

class TMMColorButton : public TControl {
 public:
  explicit TMMColorButton(TComponent* AOwner);
  std::string ClassName() const override { return "TMMColorButton"; }
  // The colour shown and chosen (not the button's face).
  void SetColor(TColor Value) override;
  TColor GetButtonColor() const { return value_; }
  // Opens the colour dialog; a chosen colour becomes Color (firing OnChange), then OnClick.
  void Click() override;

  TNotifyEvent OnChange;

 protected:
  void Paint(QPainter& Painter) override;
  void TextChanged() override { Invalidate(); }

 private:
  TColor value_ = clBlack;
};
