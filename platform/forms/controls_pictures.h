#pragma once
// Pictures, the search animation and the date and time pickers.

#include <string>

#include <QImage>

#include "platform/forms/control.h"
#include "platform/vcl/date_time.h"

class TTimer;

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  std::string ClassName() const override { return "TImage"; }
  // Loads a picture file; false (and the picture unchanged) when it does not load.
  bool LoadFromFile(const std::string& FileName);
  const QImage& GetPicture() const { return picture_; }
  void SetPicture(const QImage& Value);
  bool GetStretch() const { return stretch_; }
  void SetStretch(bool Value);
  bool GetCenter() const { return center_; }
  void SetCenter(bool Value);

 protected:
  void Paint(QPainter& Painter) override;

 private:
  QImage picture_;
  bool stretch_ = false;
  bool center_ = false;
};

// The busy animation shown while a search runs.
class TAnimate : public TControl {
 public:
  explicit TAnimate(TComponent* AOwner);
  std::string ClassName() const override { return "TAnimate"; }
  bool GetActive() const;
  void SetActive(bool Value);

 protected:
  void Paint(QPainter& Painter) override;

 private:
  TTimer* timer_;
  int frame_ = 0;
};

enum class TDateTimeKind { dtkDate, dtkTime };

class TDateTimePicker : public TControl {
 public:
  explicit TDateTimePicker(TComponent* AOwner);
  std::string ClassName() const override { return "TDateTimePicker"; }
  TDateTimeKind GetKind() const { return kind_; }
  void SetKind(TDateTimeKind Value);
  // The whole value; Date is its day part, Time its fraction.
  TDateTime GetDateTime() const { return value_; }
  void SetDateTime(TDateTime Value);
  TDateTime GetDate() const;
  TDateTime GetTime() const;

  TNotifyEvent OnChange;

  void UserSetDateTime(TDateTime Value);

 private:
  void Apply();
  TDateTimeKind kind_ = TDateTimeKind::dtkDate;
  TDateTime value_ = 0;
};
