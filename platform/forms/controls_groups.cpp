/*
 * Implements the container controls on Qt widgets: group boxes and radio groups wrap a QGroupBox,
 * panels and status bars draw themselves in Paint, a page control wraps a QTabWidget, and a tab
 * control puts a QTabBar above a client widget. Each control's own fields are the model. Code-side
 * setters copy them into the widget under a QSignalBlocker, so no widget signal echoes back.
 * Widget signals arrive in the User* methods, which check Enabled and the index, update the model,
 * and fire OnClick or OnChange inside RunUserEvent. Radio groups and tab controls rebuild their
 * widgets from TStringItems through its OnChanged callback, and tab sheets and page controls keep
 * pointers to each other that either side's BeforeDestruction clears.
 */
#include "platform/forms/controls_groups.h"

#include <algorithm>

#include <QEvent>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/paint_helpers.h"
#include "platform/vcl/property.h"

namespace {
QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A panel's or a status bar's frame: none, or the 3-D frame raised or lowered.
void PaintBevel(QPainter& Painter, const QRect& R, TBevelCut Cut, const QWidget* Widget) {
  // bvNone draws no frame; of the two cuts only bvLowered passes true to paint::Bevel.
  if (Cut != TBevelCut::bvNone) paint::Bevel(Painter, R, Cut == TBevelCut::bvLowered, Widget);
}
}  // namespace

// --- TGroupBox -------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner) : TControl(AOwner) {
  SetWidget(new QGroupBox());
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::TextChanged() { static_cast<QGroupBox*>(Widget())->setTitle(Q(GetText())); }

// --- TPanel ----------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner) {
  // No child widget shows the panel: Paint draws its background, bevel and caption, at a default
  // 185 by 41.
  SetPaintedWidget(185, 41);
  SetClickOnRelease(true);
}

void TPanel::SetBevelOuter(TBevelCut Value) { StoreAndInvalidate(bevelOuter_, Value); }

// The caption exists only in what Paint draws, so a new text just asks for a repaint.
void TPanel::TextChanged() { Invalidate(); }

void TPanel::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  // The rect loses one pixel at right and bottom, so a 185 by 41 panel hands a 184 by 40 rect to
  // the bevel.
  PaintBevel(Painter, w->rect().adjusted(0, 0, -1, -1), bevelOuter_, w);
  if (!GetText().empty()) {
    Painter.setPen(w->palette().color(QPalette::WindowText));
    // The caption is centred with its accelerator marks removed, so "&Save" shows as "Save".
    Painter.drawText(w->rect(), Qt::AlignCenter, Q(StripAccelerator(GetText())));
  }
}

// --- TRadioGroup -----------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* AOwner) : TControl(AOwner) {
  SetWidget(new QGroupBox());
  SetBounds(0, 0, 185, 105);
  // Every items change lands here. An index at or past the new count becomes -1: with three items
  // and index 2, deleting one leaves two items, so nothing is checked. A deletion before the
  // checked item keeps the same index number.
  items_.OnChanged = [this](TStringItems::TChange Change, int) {
    FORMS_GUI_ONLY();
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    // An item added at the end gets a button of its own; any other change makes them anew.
    if (Change == TStringItems::TChange::Added && static_cast<int>(buttons_.size()) + 1 == items_.Count())
      AddButton(items_.Count() - 1);
    else
      Rebuild();
    // Every change ends with a new layout, since the rows per column depend on the item count.
    Arrange();
  };
}

void TRadioGroup::TextChanged() { static_cast<QGroupBox*>(Widget())->setTitle(Q(GetText())); }

void TRadioGroup::Rebuild() {
  for (QWidget* b : buttons_) delete b;
  buttons_.clear();
  for (int i = 0; i < items_.Count(); ++i) AddButton(i);
}

void TRadioGroup::AddButton(int Index) {
  // Each button is a child of the group box, and its place in buttons_ equals its item index,
  // because buttons are only appended in item order or made anew by Rebuild.
  auto* button = new QRadioButton(Q(items_.Strings(Index)), Widget());
  // Qt's own exclusivity is off: which button shows checked is decided only from itemIndex_, here,
  // in SetItemIndex and in UserClickItem.
  button->setAutoExclusive(false);
  button->setChecked(Index == itemIndex_);
  button->setEnabled(GetEnabled());
  // The connection's context is the button, so it ends when Rebuild deletes it; the captured Index
  // stays right because buttons are never renumbered.
  QObject::connect(button, &QRadioButton::clicked, button, [this, Index] { UserClickItem(Index); });
  // On a group not showing yet the button goes up with it, and is styled then, not now.
  if (Widget()->isVisible()) button->show();
  buttons_.push_back(button);
}

// Buttons fill columns top to bottom. With 5 buttons and 2 columns, perColumn is (5 + 1) / 2 = 3,
// so items 0 to 2 go in column 0 and 3 and 4 in column 1. The area is inset 8 at left, 16 at top
// for the title and 4 at right and bottom. Each row gets an equal share of the height, at least 1,
// and no button is taller than 20.
void TRadioGroup::Arrange() {
  const int n = static_cast<int>(buttons_.size());
  if (n == 0) return;
  const int columns = std::max(1, columns_);
  const int perColumn = (n + columns - 1) / columns;
  const QRect area = Widget()->contentsRect().adjusted(8, 16, -4, -4);
  const int columnWidth = area.width() / columns;
  const int rowHeight = std::max(1, area.height() / perColumn);
  for (int i = 0; i < n; ++i) {
    const int column = i / perColumn;
    const int row = i % perColumn;
    buttons_[static_cast<std::size_t>(i)]->setGeometry(area.left() + column * columnWidth, area.top() + row * rowHeight,
                                                       columnWidth, std::min(rowHeight, 20));
  }
}

void TRadioGroup::Resized() {
  Arrange();
  TControl::Resized();
}

void TRadioGroup::SetColumns(int Value) {
  FORMS_GUI_ONLY();
  // Out-of-range values are clamped, so 0 gives one column and 40 gives 16.
  columns_ = std::clamp(Value, 1, 16);
  Arrange();
}

void TRadioGroup::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  // Buttons made later take the same state in AddButton.
  for (QWidget* b : buttons_) b->setEnabled(Value);
}

void TRadioGroup::SetItemIndex(int Value) {
  FORMS_GUI_ONLY();
  // An index outside -1 to Count-1, such as 5 with three items, is treated as -1 and unchecks
  // every button.
  if (Value < -1 || Value >= items_.Count()) Value = -1;
  // When StoreChanged reports no change nothing more happens, so setting the current index again
  // fires no OnClick.
  if (!StoreChanged(itemIndex_, Value)) return;
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    static_cast<QRadioButton*>(buttons_[i])->setChecked(static_cast<int>(i) == itemIndex_);
  // Unchecking every item (-1) is no click.
  if (itemIndex_ >= 0) Click();
}

void TRadioGroup::UserClickItem(int Index) {
  // Clicks on a disabled group, or on an index with no item, are ignored.
  if (!GetEnabled() || Index < 0 || Index >= items_.Count()) return;
  // SetItemIndex fires OnClick only on a change, so clicking the checked item fires nothing. The
  // recheck loop below is still needed then: with exclusivity off, Qt's own toggle has just
  // unchecked the clicked button, and SetItemIndex returned before resetting the checks.
  RunUserEvent([&] { SetItemIndex(Index); });
  // The widget toggled itself; the model decides.
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    static_cast<QRadioButton*>(buttons_[i])->setChecked(static_cast<int>(i) == itemIndex_);
}

// --- TTabSheet / TPageControl ----------------------------------------------------------

TTabSheet::TTabSheet(TComponent* AOwner) : TControl(AOwner) { SetWidget(new QWidget()); }

void TTabSheet::BeforeDestruction() {
  // The sheet leaves its page control's list and tab widget before it goes, so the control keeps
  // no pointer to it.
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = nullptr;
  TControl::BeforeDestruction();
}

void TTabSheet::SetPageControl(TPageControl* Value) {
  FORMS_GUI_ONLY();
  // Setting the same control again does nothing, so a sheet is never added twice.
  if (pageControl_ == Value) return;
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = Value;
  SetParent(Value);
  if (pageControl_) pageControl_->AddPage(this);
}

void TTabSheet::TextChanged() {
  // A sheet outside any page control has no tab to rename; inside one, its tab is found by the
  // position of its widget in the QTabWidget.
  if (!pageControl_) return;
  auto* tabs = static_cast<QTabWidget*>(pageControl_->Widget());
  const int index = tabs->indexOf(Widget());
  if (index >= 0) tabs->setTabText(index, Q(GetText()));
}

TPageControl::TPageControl(TComponent* AOwner) : TControl(AOwner) {
  auto* tabs = new QTabWidget();
  SetWidget(tabs);
  SetBounds(0, 0, 289, 193);
  // tabBarClicked carries the clicked tab's index, or -1 off any tab, which UserSelectPage
  // rejects.
  QObject::connect(tabs, &QTabWidget::tabBarClicked, tabs, [this](int Index) { UserSelectPage(Index); });
}

void TPageControl::BeforeDestruction() {
  // Clearing each sheet's back pointer keeps sheets destroyed later from calling RemovePage on
  // this control.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
  pages_.clear();
  TControl::BeforeDestruction();
}

void TPageControl::AddPage(TTabSheet* Sheet) {
  auto* tabs = static_cast<QTabWidget*>(Widget());
  const QSignalBlocker block(tabs);
  pages_.push_back(Sheet);
  tabs->addTab(Sheet->Widget(), Q(Sheet->GetText()));
  // The first page added becomes active; later pages leave the active index where it was.
  if (activeIndex_ < 0) activeIndex_ = 0;
  tabs->setCurrentIndex(activeIndex_);
}

void TPageControl::RemovePage(TTabSheet* Sheet) {
  auto* tabs = static_cast<QTabWidget*>(Widget());
  const QSignalBlocker block(tabs);
  const int index = tabs->indexOf(Sheet->Widget());
  if (index >= 0) tabs->removeTab(index);
  pages_.erase(std::remove(pages_.begin(), pages_.end(), Sheet), pages_.end());
  // The index number is kept where it can be: with three pages and index 2, removing any page
  // makes it 1. Removing the only page leaves -1.
  if (activeIndex_ >= PageCount()) activeIndex_ = PageCount() - 1;
  tabs->setCurrentIndex(activeIndex_);
}

void TPageControl::SetActivePageIndex(int Value) {
  FORMS_GUI_ONLY();
  // Out-of-range values are ignored, where a radio group would take -1. No OnChange fires here.
  if (Value < 0 || Value >= PageCount()) return;
  activeIndex_ = Value;
  auto* tabs = static_cast<QTabWidget*>(Widget());
  const QSignalBlocker block(tabs);
  tabs->setCurrentIndex(Value);
}

void TPageControl::UserSelectPage(int Index) {
  // A click on the tab already active, or while disabled, fires nothing; OnChange runs only after
  // the index is stored.
  if (!GetEnabled() || Index < 0 || Index >= PageCount() || Index == activeIndex_) return;
  SetActivePageIndex(Index);
  if (OnChange) RunUserEvent([this] { OnChange(this); });
}

// --- TTabControl -----------------------------------------------------------------------

TTabControl::TTabControl(TComponent* AOwner) : TControl(AOwner) {
  // The frame holds the tab bar with the client area below it; later code finds the bar again by
  // its object name.
  auto* frame = new QWidget();
  auto* bar = new QTabBar(frame);
  bar->setObjectName(QStringLiteral("tabs"));
  client_ = new QWidget(frame);
  SetWidget(frame);
  SetBounds(0, 0, 289, 193);
  // After each items change the index is brought back in range. With four tabs and index 3,
  // deleting one gives 2; adding a first tab to an empty list gives 0; clearing them all gives -1.
  tabs_.OnChanged = [this](TStringItems::TChange, int) {
    FORMS_GUI_ONLY();
    if (tabIndex_ >= tabs_.Count()) tabIndex_ = tabs_.Count() - 1;
    if (tabIndex_ < 0 && tabs_.Count() > 0) tabIndex_ = 0;
    Sync();
  };
  QObject::connect(bar, &QTabBar::tabBarClicked, bar, [this](int Index) { UserSelectTab(Index); });
}

// Every tab is removed and added again with signals blocked; Resized then lays out again because
// the bar's height can change with its tabs.
void TTabControl::Sync() {
  auto* bar = Widget()->findChild<QTabBar*>(QStringLiteral("tabs"));
  const QSignalBlocker block(bar);
  while (bar->count() > 0) bar->removeTab(0);
  for (int i = 0; i < tabs_.Count(); ++i) bar->addTab(Q(tabs_.Strings(i)));
  bar->setCurrentIndex(tabIndex_);
  Resized();
}

void TTabControl::Resized() {
  auto* bar = Widget()->findChild<QTabBar*>(QStringLiteral("tabs"));
  if (!bar) return;
  // The bar takes its hinted height across the full width and the client fills the rest, never
  // below 0: 193 high with a 22-pixel bar leaves 171.
  const int barHeight = bar->sizeHint().height();
  bar->setGeometry(0, 0, GetWidth(), barHeight);
  client_->setGeometry(0, barHeight, GetWidth(), std::max(0, GetHeight() - barHeight));
  TControl::Resized();
}

bool TTabControl::WidgetEvent(QEvent* Event) {
  // The tab row asks for a new size when a skin or font changes its height; the page
  // below it must move with it.
  if (Event->type() == QEvent::LayoutRequest) Resized();
  return TControl::WidgetEvent(Event);
}

void TTabControl::SetTabIndex(int Value) {
  FORMS_GUI_ONLY();
  // -1, meaning no tab, is allowed; other out-of-range values are ignored, and no OnChange fires.
  if (Value < -1 || Value >= tabs_.Count()) return;
  tabIndex_ = Value;
  auto* bar = Widget()->findChild<QTabBar*>(QStringLiteral("tabs"));
  const QSignalBlocker block(bar);
  bar->setCurrentIndex(Value);
}

void TTabControl::UserSelectTab(int Index) {
  // Only a click on another tab, while enabled, fires OnChange.
  if (!GetEnabled() || Index < 0 || Index >= tabs_.Count() || Index == tabIndex_) return;
  SetTabIndex(Index);
  if (OnChange) RunUserEvent([this] { OnChange(this); });
}

// --- TStatusBar ------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(200, 19);
  SetAlign(TAlign::alBottom);
}

int TStatusBar::AddPanel(int Width) {
  FORMS_GUI_ONLY();
  panels_.push_back(Panel{std::string(), Width});
  Invalidate();
  return PanelCount() - 1;
}

void TStatusBar::SetPanelText(int Index, const std::string& Text) {
  FORMS_GUI_ONLY();
  panels_.at(static_cast<std::size_t>(Index)).text = Text;
  Invalidate();
}

void TStatusBar::SetSimplePanel(bool Value) { StoreAndInvalidate(simplePanel_, Value); }

void TStatusBar::SetSimpleText(const std::string& Value) { StoreAndInvalidate(simpleText_, Value); }

void TStatusBar::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  Painter.setPen(w->palette().color(QPalette::WindowText));
  // In simple mode one lowered frame, inset 2 pixels, holds SimpleText, and the panels are not
  // drawn.
  if (simplePanel_) {
    const QRect r = w->rect().adjusted(2, 2, -2, -2);
    PaintBevel(Painter, r, TBevelCut::bvLowered, w);
    // The pen is set again after each bevel, so the text colour does not depend on what the bevel
    // leaves in the painter.
    Painter.setPen(w->palette().color(QPalette::WindowText));
    Painter.drawText(r.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Q(simpleText_));
    return;
  }
  int x = 0;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const bool last = i + 1 == panels_.size();
    // Panels sit side by side from the left, and the last one stretches to the right edge but
    // never below its own width. On a bar 300 wide with panels of 100 and 50, the second gets
    // max(50, 200) = 200.
    const int width = last ? std::max(panels_[i].width, w->width() - x) : panels_[i].width;
    // Each frame sits 1 pixel in from its slot's left edge, 2 from its right, and 2 from top and
    // bottom.
    const QRect r(x + 1, 2, width - 3, w->height() - 4);
    PaintBevel(Painter, r, TBevelCut::bvLowered, w);
    Painter.setPen(w->palette().color(QPalette::WindowText));
    Painter.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, Q(panels_[i].text));
    x += width;
  }
}
