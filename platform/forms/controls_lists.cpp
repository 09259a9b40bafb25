/*
 * Implements the list controls on Qt item widgets: a combo box on QComboBox, a list box on
 * QListWidget with a delegate for owner draw, a header on QHeaderView over an empty item model,
 * and a list view on QTreeWidget showing flat rows of TListItem objects. Each control's fields are
 * the model, and Sync or ApplySelection copies them into the widget under a QSignalBlocker. Widget
 * signals come back through User* methods that check the input, update the model and fire events
 * inside RunUserEvent. Combo and list boxes follow their TStringItems through OnChanged, using
 * TStringItems::FollowIndex for the index; list items report their own edits through RowChanged,
 * which re-sorts a sorted view.
 */
#include "platform/forms/controls_lists.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "platform/forms/graphics.h"
#include "platform/vcl/text_compare.h"

namespace {
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
}  // namespace

// --- TComboBox -------------------------------------------------------------------------

// A drop-down list is made without the line edit an editable combo has: making one and
// dropping it again costs about as much as the rest of the combo.
TComboBox::TComboBox(TComponent* AOwner, TComboBoxStyle Style) : TControl(AOwner), style_(Style) {
  auto* combo = new QComboBox();
  combo->setEditable(Style == TComboBoxStyle::csDropDown);
  combo->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(combo);
  SetBounds(0, 0, 145, 21);
  // Every items change goes through ItemsChanged, which moves the index with the change and
  // updates the widget.
  items_.OnChanged = [this](TStringItems::TChange Change, int Index) { ItemsChanged(Change, Index); };
  // Qt sends activated only for a user's choice, even of the item already shown, so code-side
  // changes never reach UserSelect.
  QObject::connect(combo, &QComboBox::activated, combo, [this](int Index) { UserSelect(Index); });
  FollowLineEdit();
  if (Style == TComboBoxStyle::csDropDownList) Sync();
}

void TComboBox::FollowLineEdit() {
  auto* combo = static_cast<QComboBox*>(Widget());
  // textEdited comes only from typing, not from setEditText, so Sync's own writes never loop back
  // into UserEdit.
  if (combo->lineEdit())
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                     [this](const QString& Text) { UserEdit(Text.toStdString()); });
}

void TComboBox::ItemsChanged(TStringItems::TChange Change, int Index) {
  FORMS_GUI_ONLY();
  // FollowIndex gives the index after the change; a drop-down list's text then follows it, or is
  // empty with no selection.
  itemIndex_ = TStringItems::FollowIndex(itemIndex_, Change, Index);
  if (style_ == TComboBoxStyle::csDropDownList)
    text_ = itemIndex_ >= 0 ? items_.Strings(itemIndex_) : std::string();
  auto* combo = static_cast<QComboBox*>(Widget());
  // An item added at the end (a list being loaded) is appended alone: rebuilding the
  // widget's whole list for each would make a list of n items cost n * n.
  if (Change == TStringItems::TChange::Added && Index == items_.Count() - 1 && combo->count() == Index) {
    const QSignalBlocker block(combo);
    combo->addItem(Q(items_.Strings(Index)));
    // Appending to an empty QComboBox makes its item 0 current and, in an editable combo, puts
    // that item's text in the line edit. With itemIndex_ at -1 both are set back here.
    if (combo->currentIndex() != itemIndex_) combo->setCurrentIndex(itemIndex_);
    if (combo->isEditable() && combo->currentText() != Q(text_)) combo->setEditText(Q(text_));
    return;
  }
  Sync();
}

void TComboBox::Sync() {
  auto* combo = static_cast<QComboBox*>(Widget());
  const QSignalBlocker block(combo);
  // The widget's list is rebuilt only when it differs from the items: choosing an item of a
  // long list (the genres) would otherwise rebuild the whole list for each choice.
  bool inStep = combo->count() == items_.Count();
  for (int i = 0; inStep && i < items_.Count(); ++i) inStep = combo->itemText(i) == Q(items_.Strings(i));
  if (!inStep) {
    combo->clear();
    for (int i = 0; i < items_.Count(); ++i) combo->addItem(Q(items_.Strings(i)));
  }
  // The index is set before the edit text because an editable QComboBox copies the current item's
  // text into its line edit, which would overwrite text_.
  combo->setCurrentIndex(itemIndex_);
  if (combo->isEditable()) combo->setEditText(Q(text_));
  // The drop-down height is applied on each sync, so the value from SetDropDownCount holds.
  combo->setMaxVisibleItems(dropDownCount_);
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
  FORMS_GUI_ONLY();
  style_ = Value;
  auto* combo = static_cast<QComboBox*>(Widget());
  combo->setEditable(Value == TComboBoxStyle::csDropDown);
  FollowLineEdit();
  // Switching to a drop-down list makes the text the selected item's, or empty with no selection.
  if (Value == TComboBoxStyle::csDropDownList) text_ = itemIndex_ >= 0 ? items_.Strings(itemIndex_) : std::string();
  Sync();
}

void TComboBox::SetItemIndex(int Value) {
  FORMS_GUI_ONLY();
  if (Value < -1 || Value >= items_.Count()) Value = -1;
  itemIndex_ = Value;
  // Selecting an item takes its text. -1 empties the text only for a drop-down list; an editable
  // combo keeps what was typed. No event fires.
  if (itemIndex_ >= 0)
    text_ = items_.Strings(itemIndex_);
  else if (style_ == TComboBoxStyle::csDropDownList)
    text_.clear();
  Sync();
}

std::string TComboBox::GetText() const { return text_; }

void TComboBox::SetText(const std::string& Value) {
  FORMS_GUI_ONLY();
  // A drop-down list takes only a text that IndexOf finds among the items and ignores any other.
  if (style_ == TComboBoxStyle::csDropDownList) {
    const int index = items_.IndexOf(Value);
    if (index >= 0) SetItemIndex(index);
    return;
  }
  text_ = Value;
  itemIndex_ = -1;
  // An editable combo keeps any text, and the index becomes the last item equal to it: with items
  // a, b, a and text a the index is 2; with no match it is -1.
  for (int i = 0; i < items_.Count(); ++i)
    if (items_.Strings(i) == Value) itemIndex_ = i;
  Sync();
}

void TComboBox::SetDropDownCount(int Value) {
  FORMS_GUI_ONLY();
  dropDownCount_ = Value;
  static_cast<QComboBox*>(Widget())->setMaxVisibleItems(Value);
}

void TComboBox::UserSelect(int Index) {
  if (!GetEnabled() || Index < 0 || Index >= items_.Count()) return;
  itemIndex_ = Index;
  text_ = items_.Strings(Index);
  // Sync puts the chosen item's text in place before the handlers run; Click and then OnChange
  // fire even when the user picks the item already selected.
  Sync();
  RunUserEvent([this] {
    Click();
    if (OnChange) OnChange(this);
  });
}

void TComboBox::UserEdit(const std::string& Text) {
  // Only an editable combo's typing counts, and typed text never selects an item, even one equal
  // to it.
  if (!GetEnabled() || style_ != TComboBoxStyle::csDropDown) return;
  text_ = Text;
  itemIndex_ = -1;
  auto* combo = static_cast<QComboBox*>(Widget());
  // The widget already shows what was typed, so Sync is normally skipped and the line edit is left
  // alone.
  if (combo->currentText().toStdString() != Text) Sync();
  RunUserEvent([this] {
    if (OnChange) OnChange(this);
  });
}

// --- TListBox --------------------------------------------------------------------------

class ListBoxDelegate : public QStyledItemDelegate {
 public:
  // The delegate keeps a raw pointer to its list box and reads its fields directly; it is parented
  // to the QListWidget in the constructor, so it goes with that widget.
  explicit ListBoxDelegate(TListBox* Owner) : owner_(Owner) {}
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Standard painting is used unless the style is lbOwnerDrawFixed and OnDrawItem is set.
    if (owner_->style_ != TListBoxStyle::lbOwnerDrawFixed || !owner_->OnDrawItem) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    TOwnerDrawState state = 0;
    if (Option.state & QStyle::State_Selected) state |= odSelected;
    if (Option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(Option.state & QStyle::State_Enabled)) state |= odDisabled;
    const QRect r = Option.rect;
    TCanvas canvas(Painter);
    // The canvas starts with the palette's selection or base colours, so a handler that fills and
    // writes uses the normal colours for the row's state.
    canvas.SetBrushColor((state & odSelected) ? QColorToColor(Option.palette.highlight().color())
                                              : QColorToColor(Option.palette.base().color()));
    canvas.SetFontColor((state & odSelected) ? QColorToColor(Option.palette.highlightedText().color())
                                             : QColorToColor(Option.palette.text().color()));
    Painter->save();
    // canvas_ points at this stack canvas only while OnDrawItem runs, and the painter state saved
    // before is restored after, so a handler's pen and brush changes don't carry over to other
    // rows.
    owner_->canvas_ = &canvas;
    // QRect's right and bottom are inclusive and TRect's lie one past: a row at x 0 and 121 wide
    // has right() 120 and passes Right 121.
    RunUserEvent([&] { owner_->OnDrawItem(owner_, Index.row(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, state); });
    owner_->canvas_ = nullptr;
    Painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Owner-draw rows are all ItemHeight tall, which fits the uniform item sizes set on the list.
    if (owner_->style_ == TListBoxStyle::lbOwnerDrawFixed) return QSize(Option.rect.width(), owner_->itemHeight_);
    return QStyledItemDelegate::sizeHint(Option, Index);
  }

 private:
  TListBox* owner_;
};

TListBox::TListBox(TComponent* AOwner) : TControl(AOwner) {
  auto* list = new QListWidget();
  auto* delegate = new ListBoxDelegate(this);
  delegate->setParent(list);
  list->setItemDelegate(delegate);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);
  SetWidget(list);
  SetBounds(0, 0, 121, 97);
  items_.OnChanged = [this](TStringItems::TChange Change, int Index) {
    FORMS_GUI_ONLY();
    switch (Change) {
      // selected_ holds one flag per item in item order, so each insert and delete is matched at
      // the same index.
      case TStringItems::TChange::Added: selected_.push_back(false); break;
      case TStringItems::TChange::Inserted: selected_.insert(selected_.begin() + Index, false); break;
      case TStringItems::TChange::Deleted: selected_.erase(selected_.begin() + Index); break;
      case TStringItems::TChange::Cleared:
        selected_.assign(static_cast<std::size_t>(items_.Count()), false);
        break;
      case TStringItems::TChange::Changed: break;
    }
    itemIndex_ = TStringItems::FollowIndex(itemIndex_, Change, Index);
    // Any items change rebuilds the whole widget list through Sync.
    Sync();
  };
  QObject::connect(list, &QListWidget::itemPressed, list, [this, list](QListWidgetItem* Item) {
    // The modifier state at the press decides: with Ctrl held, a multi-select click flips one item
    // instead of selecting it alone.
    const bool toggle = (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
    UserClickItem(list->row(Item), toggle);
  });
}

void TListBox::Sync() {
  auto* list = static_cast<QListWidget*>(Widget());
  const QSignalBlocker block(list);
  list->clear();
  for (int i = 0; i < items_.Count(); ++i) list->addItem(Q(items_.Strings(i)));
  ApplySelection();
}

void TListBox::ApplySelection() {
  auto* list = static_cast<QListWidget*>(Widget());
  const QSignalBlocker block(list);
  for (int i = 0; i < list->count(); ++i) {
    // Multi-select shows the flags, single selection only ItemIndex; selected_ must have one entry
    // for each widget row.
    const bool sel = multiSelect_ ? selected_[static_cast<std::size_t>(i)] : i == itemIndex_;
    list->item(i)->setSelected(sel);
  }
  if (itemIndex_ >= 0 && itemIndex_ < list->count())
    list->setCurrentRow(itemIndex_, QItemSelectionModel::NoUpdate);
  list->viewport()->update();
}

void TListBox::SetItemIndex(int Value) {
  FORMS_GUI_ONLY();
  if (Value < -1 || Value >= items_.Count()) Value = -1;
  itemIndex_ = Value;
  // In single selection the flags mirror the index, so a later switch to multi-select starts from
  // it; in multi-select only the index moves.
  if (!multiSelect_) {
    std::fill(selected_.begin(), selected_.end(), false);
    if (Value >= 0) selected_[static_cast<std::size_t>(Value)] = true;
  }
  ApplySelection();
}

void TListBox::SetMultiSelect(bool Value) {
  FORMS_GUI_ONLY();
  multiSelect_ = Value;
  static_cast<QListWidget*>(Widget())->setSelectionMode(Value ? QAbstractItemView::MultiSelection
                                                              : QAbstractItemView::SingleSelection);
  ApplySelection();
}

bool TListBox::GetSelected(int Index) const {
  if (Index < 0 || Index >= items_.Count()) return false;
  return multiSelect_ ? selected_[static_cast<std::size_t>(Index)] : Index == itemIndex_;
}

void TListBox::SetSelected(int Index, bool Value) {
  FORMS_GUI_ONLY();
  if (Index < 0 || Index >= items_.Count()) return;
  if (multiSelect_) {
    selected_[static_cast<std::size_t>(Index)] = Value;
  } else if (Value) {
    itemIndex_ = Index;
  } else if (Index == itemIndex_) {
    itemIndex_ = -1;
  }
  ApplySelection();
}

int TListBox::GetSelCount() const {
  if (!multiSelect_) return -1;  // as the class library answers for single selection
  return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

void TListBox::SetStyle(TListBoxStyle Value) {
  FORMS_GUI_ONLY();
  style_ = Value;
  // The rows are laid out again so the delegate's size hint for the new style applies;
  // SetItemHeight does the same.
  static_cast<QListWidget*>(Widget())->doItemsLayout();
}

void TListBox::SetItemHeight(int Value) {
  FORMS_GUI_ONLY();
  itemHeight_ = Value;
  static_cast<QListWidget*>(Widget())->doItemsLayout();
}

TRect TListBox::ItemRect(int Index) const {
  auto* list = static_cast<QListWidget*>(Widget());
  // An index with no row gives an empty TRect; for the others, right and bottom lie one past, as
  // in the delegate.
  if (Index < 0 || Index >= list->count()) return TRect{};
  const QRect r = list->visualItemRect(list->item(Index));
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TListBox::UserClickItem(int Index, bool Toggle) {
  if (!GetEnabled() || Index < 0 || Index >= items_.Count()) return;
  if (multiSelect_) {
    // A plain click selects only the clicked item, and a Ctrl click flips it: with items 0 and 2
    // selected, Ctrl clicking 2 leaves only 0. The clicked item becomes ItemIndex even when
    // unselected, and Click fires even for an item already selected.
    if (!Toggle) std::fill(selected_.begin(), selected_.end(), false);
    selected_[static_cast<std::size_t>(Index)] = Toggle ? !selected_[static_cast<std::size_t>(Index)] : true;
  }
  itemIndex_ = Index;
  ApplySelection();
  RunUserEvent([this] { Click(); });
}

// --- THeaderControl --------------------------------------------------------------------

THeaderControl::THeaderControl(TComponent* AOwner) : TControl(AOwner) {
  auto* header = new QHeaderView(Qt::Horizontal);
  // The header shows an empty QStandardItemModel it owns; the model gives one column per section,
  // and Sync fills in their titles and widths.
  header->setModel(new QStandardItemModel(0, 0, header));
  header->setSectionsClickable(false);
  // Sections don't react to clicks, and the last one keeps its stored width instead of filling the
  // rest.
  header->setStretchLastSection(false);
  SetWidget(header);
  SetBounds(0, 0, 200, 17);
  // sectionResized arrives from the user's drags; Sync's own resizeSection calls are blocked and
  // never come here.
  QObject::connect(header, &QHeaderView::sectionResized, header,
                   [this](int Index, int, int Width) { UserResizeSection(Index, Width); });
}

void THeaderControl::Sync() {
  auto* header = static_cast<QHeaderView*>(Widget());
  const QSignalBlocker block(header);
  auto* model = static_cast<QStandardItemModel*>(header->model());
  model->setColumnCount(static_cast<int>(sections_.size()));
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    model->setHeaderData(static_cast<int>(i), Qt::Horizontal, Q(sections_[i].text));
    header->resizeSection(static_cast<int>(i), sections_[i].width);
  }
}

int THeaderControl::AddSection(const std::string& Text, int Width) {
  FORMS_GUI_ONLY();
  sections_.push_back(Section{Text, Width});
  Sync();
  return SectionCount() - 1;
}

void THeaderControl::SetSectionWidth(int Index, int Width) {
  FORMS_GUI_ONLY();
  // at() throws std::out_of_range for an index with no section.
  sections_.at(static_cast<std::size_t>(Index)).width = Width;
  Sync();
}

void THeaderControl::UserResizeSection(int Index, int Width) {
  if (Index < 0 || Index >= SectionCount()) return;
  sections_[static_cast<std::size_t>(Index)].width = Width;
  // The width is stored before OnSized runs, so the handler reads the new value from the control.
  Sync();
  if (OnSized) RunUserEvent([&] { OnSized(this, Index, Width); });
}

// --- TListView -------------------------------------------------------------------------

void TListItem::SetCaption(const std::string& Value) {
  caption_ = Value;
  // An item in a view reports each change so the view can update that row or re-sort; an item
  // outside one only stores the value.
  if (owner_) owner_->RowChanged(this);
}

void TListItem::AddSubItem(const std::string& Value) {
  subItems_.push_back(Value);
  if (owner_) owner_->RowChanged(this);
}

void TListItem::SetSubItem(int Index, const std::string& Value) {
  // at() throws for an index past the sub items; only AddSubItem makes a new one.
  subItems_.at(static_cast<std::size_t>(Index)) = Value;
  if (owner_) owner_->RowChanged(this);
}

int TListItem::GetIndex() const {
  // The index comes from a linear search of the view's items by pointer, so it changes as the view
  // sorts.
  if (!owner_) return -1;
  for (int i = 0; i < owner_->ItemCount(); ++i)
    if (owner_->Items(i) == this) return i;
  return -1;
}

TListView::TListView(TComponent* AOwner) : TControl(AOwner) {
  auto* tree = new QTreeWidget();
  // A QTreeWidget without root decoration shows flat multi-column rows; whole rows are selected
  // one at a time, and cells can't be edited.
  tree->setRootIsDecorated(false);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Header clicks feed OnColumnClick; the last column is not stretched, so columns keep the widths
  // from AddColumn.
  tree->header()->setSectionsClickable(true);
  tree->header()->setStretchLastSection(false);
  SetWidget(tree);
  SetBounds(0, 0, 250, 150);
  QObject::connect(tree, &QTreeWidget::itemPressed, tree,
                   [this, tree](QTreeWidgetItem* Item) { UserClickItem(tree->indexOfTopLevelItem(Item)); });
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree,
                   [this, tree](QTreeWidgetItem* Item) { UserDblClickItem(tree->indexOfTopLevelItem(Item)); });
  QObject::connect(tree->header(), &QHeaderView::sectionClicked, tree, [this](int Column) { UserClickColumn(Column); });
}

int TListView::AddColumn(const std::string& Caption, int Width) {
  FORMS_GUI_ONLY();
  // All labels and widths are set again for each new column; the new column's index is returned.
  columns_.emplace_back(Caption, Width);
  auto* tree = static_cast<QTreeWidget*>(Widget());
  QStringList labels;
  for (const auto& c : columns_) labels << Q(c.first);
  tree->setColumnCount(static_cast<int>(columns_.size()));
  tree->setHeaderLabels(labels);
  for (std::size_t i = 0; i < columns_.size(); ++i) tree->setColumnWidth(static_cast<int>(i), columns_[i].second);
  return ColumnCount() - 1;
}

TListItem* TListView::AddItem() {
  FORMS_GUI_ONLY();
  auto owned = std::make_unique<TListItem>();
  TListItem* item = owned.get();
  // The view owns the item; owner_ is set before RowChanged so GetIndex finds it as the last item,
  // and RowChanged then either adds its row or re-sorts.
  item->owner_ = this;
  items_.push_back(std::move(owned));
  // A sorted list may move the new row at once.
  RowChanged(item);
  return item;
}

void TListView::ClearItems() {
  FORMS_GUI_ONLY();
  // Every TListItem is destroyed here, so pointers returned by AddItem must not be used
  // afterwards.
  items_.clear();
  itemIndex_ = -1;
  Sync();
}

void TListView::SetItemIndex(int Value) {
  FORMS_GUI_ONLY();
  // Out-of-range values become -1, which leaves no row selected; no Click fires.
  if (Value < -1 || Value >= ItemCount()) Value = -1;
  itemIndex_ = Value;
  auto* tree = static_cast<QTreeWidget*>(Widget());
  const QSignalBlocker block(tree);
  tree->clearSelection();
  if (Value >= 0 && Value < tree->topLevelItemCount()) {
    tree->topLevelItem(Value)->setSelected(true);
    tree->setCurrentItem(tree->topLevelItem(Value));
  }
}

void TListView::SetSortType(TSortType Value) {
  FORMS_GUI_ONLY();
  sortType_ = Value;
  // stNone leaves the order as it is; any other sort type sorts now and after every later row
  // change.
  if (Value != TSortType::stNone) AlphaSort();
}

void TListView::AlphaSort() {
  FORMS_GUI_ONLY();
  // The selected item is remembered by pointer, so the selection follows it to its new place.
  TListItem* selected = GetSelected();
  // sorting_ makes RowChanged return at once during the sort, so a handler that changes an item
  // doesn't start another sort.
  sorting_ = true;
  std::stable_sort(items_.begin(), items_.end(), [this](const auto& A, const auto& B) {
    // OnCompare sets compare through its reference argument, and a negative value puts A first;
    // stable_sort keeps items that compare equal in their old order.
    int compare = 0;
    if (OnCompare)
      OnCompare(this, A.get(), B.get(), 0, compare);
    else
      compare = CompareText(A->caption_, B->caption_);
    return compare < 0;
  });
  sorting_ = false;
  itemIndex_ = selected ? selected->GetIndex() : -1;
  Sync();
}

void TListView::RowChanged(const TListItem* Item) {
  if (sorting_) return;
  // A sorted view re-sorts and rewrites every row on any row change.
  if (sortType_ != TSortType::stNone) {
    AlphaSort();
    return;
  }
  // Only the row of Item changes: the others keep their texts.
  auto* tree = static_cast<QTreeWidget*>(Widget());
  const QSignalBlocker block(tree);
  const int index = Item->GetIndex();
  if (index < 0) return;
  while (tree->topLevelItemCount() <= index) new QTreeWidgetItem(tree);
  QTreeWidgetItem* row = tree->topLevelItem(index);
  row->setText(0, Q(Item->caption_));
  for (int c = 0; c < Item->SubItemCount(); ++c) row->setText(c + 1, Q(Item->SubItems(c)));
}

void TListView::Sync() {
  auto* tree = static_cast<QTreeWidget*>(Widget());
  const QSignalBlocker block(tree);
  // Rows are appended in place when only the last one is new.
  while (tree->topLevelItemCount() > ItemCount()) delete tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
  for (int i = 0; i < ItemCount(); ++i) {
    QTreeWidgetItem* row = i < tree->topLevelItemCount() ? tree->topLevelItem(i) : new QTreeWidgetItem(tree);
    const TListItem* item = Items(i);
    row->setText(0, Q(item->caption_));
    for (int c = 0; c < item->SubItemCount(); ++c) row->setText(c + 1, Q(item->SubItems(c)));
    // Columns past the item's sub items are blanked because a reused row may hold another item's
    // texts: a three-column row showing an item with one sub item has column 2 cleared.
    for (int c = item->SubItemCount() + 1; c < row->columnCount(); ++c) row->setText(c, QString());
  }
  tree->clearSelection();
  if (itemIndex_ >= 0 && itemIndex_ < tree->topLevelItemCount()) tree->topLevelItem(itemIndex_)->setSelected(true);
}

void TListView::UserClickItem(int Index) {
  if (!GetEnabled() || Index < 0 || Index >= ItemCount()) return;
  // SetItemIndex selects the row with signals blocked; Click then fires even for a row already
  // selected.
  SetItemIndex(Index);
  RunUserEvent([this] { Click(); });
}

void TListView::UserDblClickItem(int Index) {
  if (!GetEnabled() || Index < 0 || Index >= ItemCount()) return;
  SetItemIndex(Index);
  // The row is selected before UserDblClick, so handlers see the double-clicked item as ItemIndex.
  UserDblClick();
}

void TListView::UserClickColumn(int Column) {
  if (!GetEnabled()) return;
  if (OnColumnClick) RunUserEvent([&] { OnColumnClick(this, Column); });
}
