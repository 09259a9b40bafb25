#pragma once
// The plug-in's window: a borderless 275 × 232 window drawn from the skin bitmap, with ten
// sliders, the Power, Boost, Presets, Help and About buttons, a title bar with a menu, a
// minimise box and a close box. It can be dragged, snaps to the desktop's and the host
// window's edges, and once docked to the host it follows the host's moves.
//
// Everything here runs on the GUI thread: mouse and keys, the 500 ms timer, the host
// window's move notifications and the presets dialog. The engine's setters only raise
// requests that its audio thread applies, so no state is shared with the audio thread.
//
// Snapping and docking place a top-level window, which X11 (and XWayland) allow and a
// native Wayland session does not: there the window stays where the compositor puts it.
//
// The stored settings are written when a drag ends, on the timer after a slider changed,
// before the window minimises and when the module quits, not on every mouse move.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QImage>
#include <QPointer>
#include <QSize>

#include "platform/forms/form.h"
#include "plugin/settings.h"
#include "plugin/skin_face.h"
#include "plugin/skin_slider.h"
#include "plugin/window_snap.h"

class EffectEngine;
class PresetStore;
class QObject;
class QWidget;
class TMenuItem;
class TPopupMenu;
class TPresetsDialog;
class TTimer;

// The window's commands.
enum TVivifierCommand : int {
  cmdCancel = 2,
  cmdBaseSkin = 10,
  cmdSkinBrowser = 20,
  cmdMinimize = 30,
  cmdHide = 40,
  cmdPresetLoaded = 257,
  cmdSlidersToPreset = 258,
};

class TVivifierWindow : public TForm {
 public:
  static constexpr const char* kCaption = "Vivifier 0.17";
  static constexpr unsigned kVolumeTimerMs = 500;
  // How long the host, on the screen, stands still before the window takes it as placed by
  // the window manager, wherever that put it.
  static constexpr unsigned kHostPlacedMs = 500;

  // Engine, Presets and Settings outlive the window. Host is the host's top-level window
  // (nullptr without one). LibraryFolder is the plug-in library's folder: the files shipped
  // with it (the base skin, the help page) are in its "Vivifier/017/"; the user's files
  // (presets, chosen skins) are in the preset store's folder in the user data folder
  // (PluginDataFolder). The window is made hidden; Place shows it.
  TVivifierWindow(TComponent* AOwner, EffectEngine& Engine, PresetStore& Presets, TPluginSettings& Settings,
                  QWidget* Host, std::string LibraryFolder);
  std::string ClassName() const override { return "TVivifierWindow"; }

  // Reads the desktop, places the window at the stored position (beside the host on a first
  // run, or when the stored one lies off the desktop) and shows or minimises it by the
  // stored state; with the host not on the screen yet, once it is. A stored "hidden" shows it
  // too: the host has no way to call Config, so a window hidden in one session would
  // otherwise never come back.
  void Place();
  // Shows the window again (back at (0, 0) when it lies off the desktop), settles it and
  // shows the about box.
  void Config();
  // Writes the settings now: the sliders, Boosted, the placement and the window state.
  void SaveNow();

  void SetupSliders();
  void ApplySliders();
  void ApplyValues(const TParameterValues& Values);
  bool SliderHit(int X, int Y);
  void Redraw();
  // Settles the window after a drag (the mouse's offset from the press point) or in place.
  void Snap();
  void UpdateVolumeDisplay();
  void ToggleMinimize();
  void ShowMenu();
  // False when the file is not a usable skin; the current skin then stays.
  bool LoadSkinFile(const std::string& Path);
  void BrowseSkin();
  void UseBaseSkin();
  void ShowAbout();
  void Command(int Id);
  // Runs OpenPresets and shows the presets dialog.
  void ShowPresets();

  // Where the window shows what it knows.
  const SkinSlider& Slider(int Index) const { return sliders_.at(static_cast<std::size_t>(Index)); }
  const QImage& BackBuffer() const { return back_; }
  std::int32_t GetActiveSlider() const { return activeSlider_; }
  std::int32_t GetMarkerPos() const { return markerPos_; }
  bool GetDocked() const { return docked_; }
  TPoint GetWindowPos() const { return windowPos_; }
  const std::string& GetSkinPath() const { return settings_.SkinFile; }
  TPresetsDialog* GetPresetsDialog() const { return presets_; }
  std::string HelpFile() const { return ShippedFolder() + "vivifier.htm"; }
  std::string ShippedFolder() const;

  // Mouse input in client pixels.
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseMove(TShiftState Shift, int X, int Y) override;
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserDblClick() override;

  // Called when the host's window moved or changed size.
  void HostMoved();
  // Called when the host's window is about to show: where its frame is now is where it asked
  // to be, which the host comes to while it comes onto the screen.
  void HostShowing();
  // Called when the host's window comes onto the screen or leaves it: a window placed while
  // the host was not on the screen yet shows once it is.
  void HostExposed();

 protected:
  void BeforeDestruction() override;
  bool WidgetEvent(QEvent* Event) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void BuildMenu();
  void SetupSkin();
  void OpenPresets();
  void MoveTo(TPoint Position);
  // Puts the window at the stored place, or beside the host when it has none on the desktop.
  void PlaceAsStored();
  // Places the window, settles it and shows it, or minimises it by the stored state.
  void ShowPlaced();
  // Ends the host's coming onto the screen once it stands where it asked to be, or once it
  // stood still on the screen for kHostPlacedMs.
  void HostArrived();
  // The first place against the host's edges where the whole window lies on the desktop;
  // none without a host or such a place.
  std::optional<TPoint> BesideHost() const;
  // A window lying off the desktop comes back at (0, 0).
  void KeepOnDesktop();
  // Settles the window where it is (no drag offset may move it) and draws it.
  void SettleInPlace();
  void ClickButtonRow(int X);
  void ClickTitleBar(int X);
  bool IsMinimised() const;
  std::optional<TRect> HostRect() const;
  // The window's outer size: its frame's once a window manager has framed it.
  QSize FrameSize() const;
  // Where the window stands now, with its frame.
  TRect WindowRect() const;
  // Places the window again once its frame's size changed.
  void FrameChanged();

  EffectEngine& engine_;
  PresetStore& store_;
  TPluginSettings& settings_;
  QPointer<QWidget> host_;
  QObject* hostFilter_ = nullptr;
  bool showWithHost_ = false;  // placed while the host was not on the screen: shows once it is
  // Where the host asked its frame to be, while it comes onto the screen (a window manager
  // may report it elsewhere on the way).
  std::optional<TPoint> hostAsked_;
  std::string libraryFolder_;

  std::array<SkinSlider, kParameterCount> sliders_{};
  QImage baseSkin_;
  QImage skin_;
  QImage back_;
  TRect desktop_{0, 0, 800, 600};
  TPoint windowPos_;
  QSize placedSize_{kSkinWindowWidth, kSkinWindowHeight};  // the frame's size the window was last placed with
  TPoint mouse_;
  TPoint press_;
  bool dragging_ = false;
  bool windowDrag_ = false;
  std::int32_t activeSlider_ = 0;
  bool docked_ = false;
  int dx_ = 0;
  int dy_ = 0;
  std::int32_t markerPos_ = 0;
  std::int32_t lastVolumePos_ = -1;
  bool dirty_ = false;

  TPopupMenu* menu_ = nullptr;
  TMenuItem* minimizeItem_ = nullptr;
  TTimer* timer_ = nullptr;
  TTimer* hostPlaced_ = nullptr;  // runs while the host, on the screen, stands still coming in
  TPresetsDialog* presets_ = nullptr;
};
