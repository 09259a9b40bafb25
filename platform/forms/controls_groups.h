#pragma once
// Containers: group boxes, panels, radio groups, page and tab controls, status bars.
//
// A radio group's ItemIndex set in code fires OnClick when it changes (the class
// library's rule); a user's click on another item does the same. A page or tab control
// fires OnChange when the user picks another tab, not when the index is set in code.

#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/string_items.h"

class TGroupBox : public TControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  std::string ClassName() const override { return "TGroupBox"; }

 protected:
  void TextChanged() override;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
  std::string ClassName() const override { return "TPanel"; }
  TBevelCut GetBevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut Value);

 protected:
  void TextChanged() override;
  void Paint(QPainter& Painter) override;

 private:
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);
  std::string ClassName() const override { return "TRadioGroup"; }
  TStringItems& Items() { return items_; }
  int GetItemIndex() const { return itemIndex_; }
  void SetItemIndex(int Value);
  int GetColumns() const { return columns_; }
  void SetColumns(int Value);
  void SetEnabled(bool Value) override;

  void UserClickItem(int Index);

 protected:
  void TextChanged() override;
  void Resized() override;

 private:
  void Rebuild();
  void AddButton(int Index);
  void Arrange();
  TStringItems items_;
  std::vector<QWidget*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
};

class TPageControl;

class TTabSheet : public TControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  std::string ClassName() const override { return "TTabSheet"; }
  TPageControl* GetPageControl() const { return pageControl_; }
  // Adds the sheet to a page control as its last page.
  void SetPageControl(TPageControl* Value);

 protected:
  void TextChanged() override;
  void ApplyVisible() override {}
  void BeforeDestruction() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
};

class TPageControl : public TControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  std::string ClassName() const override { return "TPageControl"; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int Index) const { return pages_.at(static_cast<std::size_t>(Index)); }
  int GetActivePageIndex() const { return activeIndex_; }
  void SetActivePageIndex(int Value);
  TTabSheet* GetActivePage() const { return activeIndex_ >= 0 ? Pages(activeIndex_) : nullptr; }

  TNotifyEvent OnChange;

  void UserSelectPage(int Index);

 protected:
  void BeforeDestruction() override;

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* Sheet);
  void RemovePage(TTabSheet* Sheet);
  std::vector<TTabSheet*> pages_;
  int activeIndex_ = -1;
};

// Tabs over one client area whose content the handler changes.
class TTabControl : public TControl {
 public:
  explicit TTabControl(TComponent* AOwner);
  std::string ClassName() const override { return "TTabControl"; }
  TStringItems& Tabs() { return tabs_; }
  int GetTabIndex() const { return tabIndex_; }
  void SetTabIndex(int Value);

  TNotifyEvent OnChange;

  void UserSelectTab(int Index);

 protected:
  QWidget* ClientWidget() const override { return client_; }
  void Resized() override;
  bool WidgetEvent(QEvent* Event) override;

 private:
  void Sync();
  TStringItems tabs_;
  int tabIndex_ = -1;
  QWidget* client_ = nullptr;
};

class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  std::string ClassName() const override { return "TStatusBar"; }
  int AddPanel(int Width);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  const std::string& PanelText(int Index) const { return panels_.at(static_cast<std::size_t>(Index)).text; }
  void SetPanelText(int Index, const std::string& Text);
  // With SimplePanel the bar shows SimpleText across its width instead of the panels.
  bool GetSimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool Value);
  const std::string& GetSimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& Value);

 protected:
  void Paint(QPainter& Painter) override;

 private:
  struct Panel {
    std::string text;
    int width;
  };
  std::vector<Panel> panels_;
  bool simplePanel_ = false;
  std::string simpleText_;
};
