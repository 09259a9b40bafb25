#pragma once
// A connection of its own to the X server DISPLAY names, for programs that show windows there
// and check them as the server holds them: what it reads is what the server holds, whatever
// Qt's connection still buffers. Pointer moves and clicks go through XTEST (link xcb-xtest
// when they are used).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QRect>

namespace testsupport {

class TXServer {
 public:
  TXServer() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot reach the X server");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~TXServer() { xcb_disconnect(c_); }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  // Whether a window manager runs: it names its check window on the root.
  bool WindowManagerRuns() const {
    const xcb_atom_t atom = Atom("_NET_SUPPORTING_WM_CHECK");
    if (atom == XCB_NONE) return false;
    Reply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return p && xcb_get_property_value_length(p.get()) >= 4;
  }
  // Moves the server's pointer to the global point.
  void MovePointer(int X, int Y) const {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(X),
                        static_cast<int16_t>(Y), 0);
    xcb_flush(c_);
  }
  // The top-level window (a window manager's frame) the pointer is over; none over the root.
  xcb_window_t UnderPointer() const {
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    return p ? p->child : XCB_NONE;
  }
  // A press and release of the first button where the pointer is.
  void Click() const {
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }
  bool Viewable(xcb_window_t W) const {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, W), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  xcb_window_t TransientFor(xcb_window_t W) const {
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, W, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!p || xcb_get_property_value_length(p.get()) < 4) return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
  }
  // Whether Upper's top-level window (its frame under a window manager) comes after Lower's
  // among the root's children, which the server lists from the bottom up.
  bool Above(xcb_window_t Upper, xcb_window_t Lower) const {
    const std::vector<xcb_window_t> order = Children(root_);
    const auto at = [&](xcb_window_t W) {
      const xcb_window_t top = TopLevel(W);
      for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == top) return static_cast<long>(i);
      return -1L;
    };
    const long upper = at(Upper), lower = at(Lower);
    return upper >= 0 && lower >= 0 && upper > lower;
  }

  // The rectangle of W's top-level window (its frame under a window manager) on the screen.
  QRect Frame(xcb_window_t W) const {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, TopLevel(W)), nullptr));
    return g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QRect();
  }
  // The rectangle of W itself (inside a window manager's frame) on the screen.
  QRect Client(xcb_window_t W) const {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, W), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, W, root_, 0, 0), nullptr));
    return g && at ? QRect(at->dst_x, at->dst_y, g->width, g->height) : QRect();
  }
  // The screen's rectangle.
  QRect Screen() const {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
    return g ? QRect(0, 0, g->width, g->height) : QRect();
  }
  // Whether W shows whole: its top-level window lies on the screen and no window that shows
  // above it covers any of it.
  bool Whole(xcb_window_t W) const {
    const xcb_window_t top = TopLevel(W);
    const QRect frame = Frame(W);
    if (!Viewable(top) || !Screen().contains(frame)) return false;
    const std::vector<xcb_window_t> order = Children(root_);
    std::size_t at = 0;
    while (at < order.size() && order[at] != top) ++at;
    if (at == order.size()) return false;
    for (std::size_t i = at + 1; i < order.size(); ++i)
      if (Viewable(order[i]) && Frame(order[i]).intersects(frame)) return false;
    return true;
  }

  // W's child of the root: W itself, or the frame a window manager put it in.
  xcb_window_t TopLevel(xcb_window_t W) const {
    for (;;) {
      xcb_window_t parent = XCB_NONE;
      Children(W, &parent);
      if (parent == XCB_NONE || parent == root_) return W;
      W = parent;
    }
  }

  // Asks the window manager to decorate W (title bar and borders) whatever W asked for, as a
  // user does from the window manager's menu: W's Motif hints then give every decoration.
  void Decorate(xcb_window_t W) const {
    const xcb_atom_t hints = Atom("_MOTIF_WM_HINTS");
    // flags (decorations given), functions, decorations (all), input mode, status
    const std::uint32_t value[5] = {2, 0, 1, 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, W, hints, hints, 32, 5, value);
    xcb_flush(c_);
  }

 private:
  struct TFree {
    void operator()(void* P) const { std::free(P); }
  };
  template <class T>
  using Reply = std::unique_ptr<T, TFree>;

  xcb_atom_t Atom(const char* Name) const {
    std::size_t length = 0;
    while (Name[length]) ++length;
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(length), Name), nullptr));
    return atom ? atom->atom : XCB_NONE;
  }
  std::vector<xcb_window_t> Children(xcb_window_t W, xcb_window_t* Parent = nullptr) const {
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, W), nullptr));
    if (!t) return {};
    if (Parent) *Parent = t->parent;
    const xcb_window_t* first = xcb_query_tree_children(t.get());
    return {first, first + xcb_query_tree_children_length(t.get())};
  }
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace testsupport
