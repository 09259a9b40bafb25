#pragma once
// Combo boxes, list boxes (also owner-drawn), header controls and report list views.
//
// Event rules: setting a combo's or list box's ItemIndex in code fires nothing; a user's
// choice in a combo fires OnClick then OnChange, typing in an editable combo fires
// OnChange; a user's click in a list fires OnClick.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/string_items.h"

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
 public:
  explicit TComboBox(TComponent* AOwner, TComboBoxStyle Style = TComboBoxStyle::csDropDown);
  std::string ClassName() const override { return "TComboBox"; }
  TStringItems& Items() { return items_; }
  TComboBoxStyle GetStyle() const { return style_; }
  void SetStyle(TComboBoxStyle Value);
  int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  // An editable combo's text; a drop-down list's text is its selected item.
  std::string GetText() const override;
  void SetText(const std::string& Value) override;
  int GetDropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int Value);

  TNotifyEvent OnChange;

  void UserSelect(int Index);
  void UserEdit(const std::string& Text);

 private:
  void Sync();
  // Follows the typing in the line edit an editable combo has.
  void FollowLineEdit();
  void ItemsChanged(TStringItems::TChange Change, int Index);
  TStringItems items_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int itemIndex_ = -1;
  std::string text_;
  int dropDownCount_ = 8;
};

enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed };
enum TOwnerDrawStateFlag : unsigned { odSelected = 1u << 0, odFocused = 1u << 1, odDisabled = 1u << 2 };
using TOwnerDrawState = unsigned;
class TCanvas;
using TDrawItemEvent =
    std::function<void(TControl* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;

class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* AOwner);
  std::string ClassName() const override { return "TListBox"; }
  TStringItems& Items() { return items_; }
  int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  bool GetMultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool Value);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Value);
  int GetSelCount() const;
  TListBoxStyle GetStyle() const { return style_; }
  void SetStyle(TListBoxStyle Value);
  int GetItemHeight() const { return itemHeight_; }
  void SetItemHeight(int Value);
  // The rectangle of an item in the list's client coordinates.
  TRect ItemRect(int Index) const;
  // The canvas while OnDrawItem runs.
  TCanvas* GetCanvas() const { return canvas_; }

  TDrawItemEvent OnDrawItem;

  // The user clicked item Index (with Ctrl for multiple selection).
  void UserClickItem(int Index, bool Toggle = false);

 private:
  friend class ListBoxDelegate;
  void Sync();
  void ApplySelection();
  TStringItems items_;
  std::vector<bool> selected_;
  int itemIndex_ = -1;
  bool multiSelect_ = false;
  TListBoxStyle style_ = TListBoxStyle::lbStandard;
  int itemHeight_ = 13;
  TCanvas* canvas_ = nullptr;
};

class THeaderControl : public TControl {
 public:
  explicit THeaderControl(TComponent* AOwner);
  std::string ClassName() const override { return "THeaderControl"; }
  int AddSection(const std::string& Text, int Width);
  int SectionCount() const { return static_cast<int>(sections_.size()); }
  const std::string& SectionText(int Index) const { return sections_.at(static_cast<std::size_t>(Index)).text; }
  int SectionWidth(int Index) const { return sections_.at(static_cast<std::size_t>(Index)).width; }
  void SetSectionWidth(int Index, int Width);

  // A section was resized by the user (after the drag).
  std::function<void(TObject* Sender, int Section, int Width)> OnSized;

  void UserResizeSection(int Index, int Width);

 private:
  void Sync();
  struct Section {
    std::string text;
    int width;
  };
  std::vector<Section> sections_;
};

class TListView;

// A row of a report list view: the caption (column 0) and the texts of the other columns.
class TListItem {
 public:
  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& Value);
  int SubItemCount() const { return static_cast<int>(subItems_.size()); }
  const std::string& SubItems(int Index) const { return subItems_.at(static_cast<std::size_t>(Index)); }
  void AddSubItem(const std::string& Value);
  void SetSubItem(int Index, const std::string& Value);
  std::intptr_t GetData() const { return data_; }
  void SetData(std::intptr_t Value) { data_ = Value; }
  int GetIndex() const;

 private:
  friend class TListView;
  TListView* owner_ = nullptr;
  std::string caption_;
  std::vector<std::string> subItems_;
  std::intptr_t data_ = 0;
};

enum class TSortType { stNone, stData, stText, stBoth };

class TListView : public TControl {
 public:
  explicit TListView(TComponent* AOwner);
  std::string ClassName() const override { return "TListView"; }
  int AddColumn(const std::string& Caption, int Width);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TListItem* AddItem();
  int ItemCount() const { return static_cast<int>(items_.size()); }
  TListItem* Items(int Index) const { return items_.at(static_cast<std::size_t>(Index)).get(); }
  void ClearItems();
  int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  TListItem* GetSelected() const { return itemIndex_ >= 0 ? Items(itemIndex_) : nullptr; }
  TSortType GetSortType() const { return sortType_; }
  // Any type but stNone sorts now and after every change of the rows.
  void SetSortType(TSortType Value);
  // Sorts by OnCompare when assigned, else by caption without regard to case.
  void AlphaSort();

  std::function<void(TObject* Sender, int Column)> OnColumnClick;
  std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare)> OnCompare;

  void UserClickItem(int Index);
  void UserDblClickItem(int Index);
  void UserClickColumn(int Column);

 private:
  friend class TListItem;
  void Sync();
  void RowChanged(const TListItem* Item);
  std::vector<std::pair<std::string, int>> columns_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int itemIndex_ = -1;
  TSortType sortType_ = TSortType::stNone;
  bool sorting_ = false;
};
