#include "platform/forms/menus.h"

#include <algorithm>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "platform/forms/control.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
  FORMS_GUI_ONLY();
  action_ = new QAction();
  QObject::connect(action_, &QAction::triggered, action_, [this] {
    if (Reachable()) RunUserEvent([this] { Click(); });
  });
}

void TMenuItem::BeforeDestruction() {
  if (parent_) {
    auto& siblings = parent_->items_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_->Rebuild();
  }
  for (TMenuItem* child : items_) child->parent_ = nullptr;
  delete submenu_;
  delete action_;
  submenu_ = nullptr;
  action_ = nullptr;
  TComponent::BeforeDestruction();
}

QAction* TMenuItem::ShownAction() { return submenu_ ? submenu_->menuAction() : action_; }

void TMenuItem::Apply() {
  QAction* a = ShownAction();
  // A separator keeps no text: a style may draw a separator's text as a section title.
  const bool separator = caption_ == "-";
  a->setSeparator(separator);
  a->setText(separator ? QString() : QString::fromStdString(caption_));
  a->setVisible(visible_);
  a->setEnabled(enabled_);
  if (!submenu_) {
    a->setCheckable(checked_);
    a->setChecked(checked_);
    a->setShortcut(QKeySequence(QString::fromStdString(shortCut_)));
  }
}

void TMenuItem::Rebuild() {
  if (!items_.empty() && !submenu_) {
    submenu_ = new QMenu();
    Apply();
  }
  if (submenu_) {
    submenu_->clear();
    for (TMenuItem* child : items_) submenu_->addAction(child->ShownAction());
  }
  if (parent_)
    parent_->Rebuild();
  else if (structureChanged_)
    structureChanged_();
}

void TMenuItem::SetCaption(const std::string& Value) { StoreAndShow(caption_, Value, [this] { Apply(); }); }

void TMenuItem::SetShortCut(const std::string& Value) { StoreAndShow(shortCut_, Value, [this] { Apply(); }); }

void TMenuItem::SetVisible(bool Value) { StoreAndShow(visible_, Value, [this] { Apply(); }); }

void TMenuItem::SetEnabled(bool Value) { StoreAndShow(enabled_, Value, [this] { Apply(); }); }

void TMenuItem::SetChecked(bool Value) { StoreAndShow(checked_, Value, [this] { Apply(); }); }

void TMenuItem::Add(TMenuItem* Item) {
  FORMS_GUI_ONLY();
  Item->parent_ = this;
  items_.push_back(Item);
  Item->Apply();
  // An item added at the end of a submenu that is shown already joins it alone; rebuilding
  // every menu up to the bar for each item would make a menu of n items cost n * n. Only the
  // first item changes what this entry shows in its parent (a submenu for an action).
  if (!submenu_) {
    Rebuild();
    return;
  }
  submenu_->addAction(Item->ShownAction());
  if (!parent_ && structureChanged_) structureChanged_();
}

bool TMenuItem::Reachable() const {
  for (const TMenuItem* i = this; i; i = i->parent_)
    if (!i->visible_ || !i->enabled_) return false;
  return true;
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), root_(new TMenuItem(this)), bar_(new QMenuBar()) {
  root_->structureChanged_ = [this] { Rebuild(); };
}

void TMainMenu::BeforeDestruction() {
  root_->structureChanged_ = nullptr;
  delete bar_.data();
  TComponent::BeforeDestruction();
}

void TMainMenu::Rebuild() {
  if (!bar_) return;
  bar_->clear();
  for (int i = 0; i < root_->Count(); ++i) bar_->addAction(root_->Items(i)->ShownAction());
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), root_(new TMenuItem(this)) {}

void TPopupMenu::Popup(int X, int Y) {
  FORMS_GUI_ONLY();
  root_->Rebuild();
  if (root_->submenu_) root_->submenu_->popup(QPoint(X, Y));
}
