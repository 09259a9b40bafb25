#pragma once
// Main menus, popup menus and their items. Captions use '&' for accelerators and "-" for
// a separator line; ShortCut is written as the user reads it ("F1", "Alt+X").
// A user's choice fires the item's OnClick on the GUI thread; a disabled or hidden item
// (or one under such an item) cannot be chosen.

#include <string>
#include <vector>

#include <QMenuBar>
#include <QPointer>

#include "platform/vcl/component.h"

class QAction;
class QMenu;
class QWidget;
class TForm;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  std::string ClassName() const override { return "TMenuItem"; }

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& Value);
  const std::string& GetShortCut() const { return shortCut_; }
  void SetShortCut(const std::string& Value);
  bool GetVisible() const { return visible_; }
  void SetVisible(bool Value);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value);
  bool GetChecked() const { return checked_; }
  void SetChecked(bool Value);

  void Add(TMenuItem* Item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int Index) const { return items_.at(static_cast<std::size_t>(Index)); }
  TMenuItem* GetParentItem() const { return parent_; }
  // Visible and enabled, and so is every item above it.
  bool Reachable() const;

  // Fires OnClick.
  void Click();
  TNotifyEvent OnClick;

 protected:
  void BeforeDestruction() override;

 private:
  friend class TMainMenu;
  friend class TPopupMenu;
  // The action that shows this item in its parent's menu.
  QAction* ShownAction();
  void Rebuild();
  void Apply();
  std::string caption_;
  std::string shortCut_;
  bool visible_ = true;
  bool enabled_ = true;
  bool checked_ = false;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  QAction* action_ = nullptr;
  QMenu* submenu_ = nullptr;
  std::function<void()> structureChanged_;
};

// The menu bar of a form (TForm::SetMenu puts it on the form).
class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* AOwner);
  std::string ClassName() const override { return "TMainMenu"; }
  TMenuItem* Items() const { return root_; }
  QMenuBar* MenuBar() const { return bar_; }

 protected:
  void BeforeDestruction() override;

 private:
  void Rebuild();
  TMenuItem* root_;
  // The bar lives on its form once the form shows it, and may go with the form.
  QPointer<QMenuBar> bar_;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  std::string ClassName() const override { return "TPopupMenu"; }
  TMenuItem* Items() const { return root_; }
  // Opens the menu at the screen point (X, Y) and returns at once; the choice arrives
  // later through the items' OnClick.
  void Popup(int X, int Y);

 private:
  TMenuItem* root_;
};
