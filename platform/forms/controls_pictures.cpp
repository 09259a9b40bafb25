/*
 * Shows pictures, a spinning busy indicator and a date or time editor, each drawn on or built into
 * the control's own Qt widget. TImage decodes a picture file once and keeps the last decoding
 * together with its bytes, so loading the same unchanged file again reuses it. TAnimate's timer
 * moves a frame counter around twelve dots and repaints, lighting two neighbouring dots while it
 * runs. TDateTimePicker keeps its value as a TDateTime day count from 1899-12-30 plus a day
 * fraction and converts to and from QDateTime. Values set in code are pushed to the widget with
 * its signals blocked, so only a user's edit reaches UserSetDateTime and OnChange.
 */
#include "platform/forms/controls_pictures.h"

#include <cmath>

#include <QByteArray>
#include <QDateTimeEdit>
#include <QFile>
#include <QPainter>
#include <QSignalBlocker>

#include "platform/forms/paint_helpers.h"
#include "platform/forms/timer.h"

// --- TImage ----------------------------------------------------------------------------

TImage::TImage(TComponent* AOwner) : TControl(AOwner) {
  SetWidget(new QWidget());
  SetBounds(0, 0, 105, 105);
  SetCustomPaint(true);
  SetClickOnRelease(true);
}

namespace {

// The picture read last, kept with the bytes it was read from: windows that show the same
// picture (the splash's, on the splash and on the main window) share one decoding of it,
// while a file that changed since is decoded again.
struct TReadPicture {
  std::string FileName;
  QByteArray Bytes;
  QImage Picture;
};

TReadPicture& LastReadPicture() {
  static TReadPicture Last;
  return Last;
}

}  // namespace

bool TImage::LoadFromFile(const std::string& FileName) {
  FORMS_GUI_ONLY();
  QFile File(QString::fromStdString(FileName));
  // A file that cannot be opened gives empty bytes, which fail to decode below, so the call
  // returns false.
  const QByteArray Bytes = File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  TReadPicture& Last = LastReadPicture();
  // A hit needs non-empty bytes, the same name and identical contents, so a file rewritten under
  // the same name is decoded afresh.
  if (!Bytes.isEmpty() && Last.FileName == FileName && Last.Bytes == Bytes) {
    SetPicture(Last.Picture);
    return true;
  }
  // Decoded from the bytes just read, not from the file a second time.
  QImage image;
  // On a failed decode neither the shared cache nor this image's picture is touched.
  if (!image.loadFromData(Bytes)) return false;
  Last = TReadPicture{FileName, Bytes, image};
  SetPicture(image);
  return true;
}

void TImage::SetPicture(const QImage& Value) { StoreAndInvalidate(picture_, Value); }

void TImage::SetStretch(bool Value) { StoreAndInvalidate(stretch_, Value); }

void TImage::SetCenter(bool Value) { StoreAndInvalidate(center_, Value); }

void TImage::Paint(QPainter& Painter) {
  if (picture_.isNull()) return;
  QWidget* w = Widget();
  if (stretch_) {
    Painter.drawImage(w->rect(), picture_);
  } else if (center_) {
    // A picture larger than the widget gets a negative offset and is cropped equally on both
    // sides; a 45-pixel-wide picture in a 105-pixel widget is drawn at x = 30.
    Painter.drawImage((w->width() - picture_.width()) / 2, (w->height() - picture_.height()) / 2, picture_);
  } else {
    Painter.drawImage(0, 0, picture_);
  }
}

// --- TAnimate --------------------------------------------------------------------------

TAnimate::TAnimate(TComponent* AOwner) : TControl(AOwner), timer_(new TTimer(this)) {
  SetPaintedWidget(48, 48);
  timer_->SetEnabled(false);
  timer_->SetInterval(100);
  timer_->OnTimer = [this](TObject*) {
    // With the 100 ms interval the counter runs 0 to 11 and back to 0 in 1.2 seconds.
    frame_ = (frame_ + 1) % 12;
    Invalidate();
  };
}

bool TAnimate::GetActive() const { return timer_->GetEnabled(); }

void TAnimate::SetActive(bool Value) {
  FORMS_GUI_ONLY();
  timer_->SetEnabled(Value);
  Invalidate();
}

void TAnimate::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  Painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c(w->width() / 2.0, w->height() / 2.0);
  // Leaves 5 pixels of margin: the 48 by 48 default gives a radius of 19.
  const double radius = std::min(w->width(), w->height()) / 2.0 - 5;
  for (int i = 0; i < 12; ++i) {
    // Dots sit 30 degrees apart, starting at the right and going clockwise on screen.
    const double a = i * 3.14159265358979 / 6;
    // The current dot and the one before it are lit; frame 0 lights dots 0 and 11. When inactive
    // every dot is unlit.
    const bool lit = GetActive() && (i == frame_ || i == (frame_ + 11) % 12);
    Painter.setBrush(lit ? paint::Lit(w) : paint::Unlit(w));
    Painter.setPen(Qt::NoPen);
    Painter.drawEllipse(QPointF(c.x() + std::cos(a) * radius, c.y() + std::sin(a) * radius), 3, 3);
  }
}

// --- TDateTimePicker -------------------------------------------------------------------

namespace {
// Day 0 of TDateTime.
const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));

QDateTime ToQt(TDateTime Value) {
  // floor keeps the fraction positive for values before the epoch: -1.25 gives day -2 and fraction
  // 0.75, that is 18:00 on 1899-12-28.
  const double days = std::floor(Value);
  const qint64 ms = static_cast<qint64>(std::llround((Value - days) * 86400000.0));
  return kEpoch.addDays(static_cast<qint64>(days)).addMSecs(ms);
}

TDateTime FromQt(const QDateTime& Value) {
  const qint64 days = kEpoch.date().daysTo(Value.date());
  // The inverse of ToQt: 1900-01-01 12:00 gives 2 days plus 0.5.
  return static_cast<double>(days) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}
}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TControl(AOwner) {
  auto* edit = new QDateTimeEdit();
  edit->setCalendarPopup(true);
  SetWidget(edit);
  SetBounds(0, 0, 186, 21);
  value_ = FromQt(QDateTime::currentDateTime());
  Apply();
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit,
                   [this](const QDateTime& Value) { UserSetDateTime(FromQt(Value)); });
}

void TDateTimePicker::Apply() {
  auto* edit = static_cast<QDateTimeEdit*>(Widget());
  // Without the blocker, setting the value in code would emit dateTimeChanged and fire OnChange as
  // if the user had edited.
  const QSignalBlocker block(edit);
  edit->setDisplayFormat(kind_ == TDateTimeKind::dtkDate ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("HH:mm:ss"));
  edit->setDateTime(ToQt(value_));
}

void TDateTimePicker::SetKind(TDateTimeKind Value) { StoreAndShow(kind_, Value, [this] { Apply(); }); }

void TDateTimePicker::SetDateTime(TDateTime Value) { StoreAndShow(value_, Value, [this] { Apply(); }); }

// The whole day count.
TDateTime TDateTimePicker::GetDate() const { return std::floor(value_); }
// The fraction of a day, always in [0, 1).
TDateTime TDateTimePicker::GetTime() const { return value_ - std::floor(value_); }

void TDateTimePicker::UserSetDateTime(TDateTime Value) {
  // A disabled picker keeps its value and fires nothing.
  if (!GetEnabled()) return;
  value_ = Value;
  if (OnChange) RunUserEvent([this] { OnChange(this); });
}
