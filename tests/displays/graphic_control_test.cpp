// The display base: bevel extents, the frame the bevel paints and the rectangle it leaves,
// and a picture drawn on a streaming thread reaching the widget through the GUI thread.

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <thread>

#include "displays/dib_canvas.h"
#include "displays/graphic_control.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/form.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shapes.h"

namespace {

// A 32-bit memory bitmap filled with a marker colour, to paint bevels on.
class Surface {
 public:
  // Every pixel starts as Marker, so any pixel the bevel leaves unpainted reads '.'.
  static constexpr COLORREF Marker = RGB(1, 2, 3);
  Surface(int Width, int Height) : dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    // The negative height makes a top-down DIB, so GetPixel rows match Row's Y.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), Width, -Height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    // The previous object is kept so the destructor can select it back before deleting the bitmap.
    old_ = SelectObject(dc_, bitmap_);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) SetPixel(dc_, x, y, Marker);
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC DC() const { return dc_; }
  // Row Y as letters: the colour of each pixel looked up in Legend, '?' for others.
  std::string Row(int Y, const std::vector<std::pair<COLORREF, char>>& Legend) const {
    std::string s;
    for (int x = 0; x < bitmap_->Width(); ++x) {
      const COLORREF c = GetPixel(dc_, x, Y);
      char ch = '?';
      // If two legend colours were equal the later letter would win.
      for (auto [colour, letter] : Legend)
        if (colour == c) ch = letter;
      s += ch;
    }
    return s;
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST(Bevel, ExtentCountsEveryPartThatIsOn) {
  struct Case {
    TBevelCut outer, inner;
    int outerWidth, innerWidth, border, space;
    TBorderStyle style;
    int extent;
  };
  // Extents add every enabled part: in the last case 2 (raised outer) + 3 (lowered inner) + 4
  // (border) + 5 (space) + 1 (single frame) = 15; a width with its bevel off adds nothing.
  const Case cases[] = {
      {TBevelCut::bvLowered, TBevelCut::bvNone, 1, 1, 0, 0, TBorderStyle::bsNone, 1},
      {TBevelCut::bvLowered, TBevelCut::bvNone, 1, 1, 0, 0, TBorderStyle::bsSingle, 2},
      {TBevelCut::bvNone, TBevelCut::bvNone, 3, 3, 0, 0, TBorderStyle::bsNone, 0},
      {TBevelCut::bvRaised, TBevelCut::bvLowered, 2, 3, 4, 5, TBorderStyle::bsSingle, 15},
  };
  for (const Case& k : cases) {
    TMMBevel b;
    b.SetBevelOuter(k.outer);
    b.SetBevelInner(k.inner);
    b.SetBevelOuterWidth(k.outerWidth);
    b.SetBevelInnerWidth(k.innerWidth);
    b.SetBorderWidth(k.border);
    b.SetBorderSpace(k.space);
    b.SetBorderStyle(k.style);
    EXPECT_EQ(k.extent, b.GetBevelExtent());
    // The inner rectangle the painting leaves agrees with the extent.
    Surface s(40, 30);
    RECT inner{};
    // The rectangle left inside is inset by exactly the extent on each side.
    b.PaintBevel(s.DC(), RECT{0, 0, 40, 30}, true, inner);
    EXPECT_EQ(k.extent, inner.left);
    EXPECT_EQ(k.extent, inner.top);
    EXPECT_EQ(40 - k.extent, inner.right);
    EXPECT_EQ(30 - k.extent, inner.bottom);
  }
}

TEST(Bevel, LoweredFrameHasShadowTopLeftAndLightBottomRight) {
  // The default bevel is a lowered outer cut of width 1, as the one-pixel inset below shows.
  TMMBevel b;
  Surface s(6, 4);
  RECT inner{};
  b.PaintBevel(s.DC(), RECT{0, 0, 6, 4}, true, inner);
  const std::vector<std::pair<COLORREF, char>> legend{
      {ColorToRGB(clBtnShadow), 'S'}, {ColorToRGB(clBtnHighlight), 'L'}, {Surface::Marker, '.'}};
  // The top-right corner belongs to the light edge and the whole bottom row is light.
  EXPECT_EQ("SSSSSL", s.Row(0, legend));
  EXPECT_EQ("S....L", s.Row(1, legend));
  EXPECT_EQ("S....L", s.Row(2, legend));
  EXPECT_EQ("LLLLLL", s.Row(3, legend));
  EXPECT_EQ(1, inner.left);
  EXPECT_EQ(5, inner.right);
}

TEST(Bevel, SingleBorderFramesOutsideTheBevelAndSpaceInside) {
  TMMBevel b;
  // The extent here is 1 frame + 1 raised bevel + 1 space = 3, leaving x 3 to 4 and y 3 only.
  b.SetBorderStyle(TBorderStyle::bsSingle);
  b.SetBevelOuter(TBevelCut::bvRaised);
  b.SetBorderSpace(1);
  b.SetBorderSpaceColor(clRed);
  Surface s(8, 7);
  RECT inner{};
  b.PaintBevel(s.DC(), RECT{0, 0, 8, 7}, true, inner);
  const std::vector<std::pair<COLORREF, char>> legend{{ColorToRGB(clWindowFrame), 'F'},
                                                      {ColorToRGB(clBtnShadow), 'S'},
                                                      {ColorToRGB(clBtnHighlight), 'L'},
                                                      {ColorToRGB(clRed), 'R'},
                                                      {Surface::Marker, '.'}};
  EXPECT_EQ("FFFFFFFF", s.Row(0, legend));
  // A raised cut puts light at top and left and shadow at bottom and right, the reverse of a
  // lowered one.
  EXPECT_EQ("FLLLLLSF", s.Row(1, legend));
  EXPECT_EQ("FLRRRRSF", s.Row(2, legend));
  EXPECT_EQ("FLR..RSF", s.Row(3, legend));
  EXPECT_EQ("FLRRRRSF", s.Row(4, legend));
  EXPECT_EQ("FSSSSSSF", s.Row(5, legend));
  EXPECT_EQ((RECT{3, 3, 5, 4}).left, inner.left);
  EXPECT_EQ(4, inner.bottom);
  // Without DrawBorder the border only takes its room.
  TMMBevel w;
  w.SetBevelOuter(TBevelCut::bvNone);
  w.SetBorderWidth(2);
  Surface t(6, 6);
  // With DrawBorder false nothing is painted, yet the two border pixels are still taken from the
  // inner rectangle.
  w.PaintBevel(t.DC(), RECT{0, 0, 6, 6}, false, inner);
  EXPECT_EQ("......", t.Row(0, legend));
  EXPECT_EQ(2, inner.left);
}

TEST(Bevel, AssignFiresOneChangeAndEqualValuesFireNone) {
  TMMBevel a, b;
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  // These two values match the defaults, so no change fires.
  b.SetBevelOuter(TBevelCut::bvLowered);
  b.SetBorderColor(clBtnFace);
  EXPECT_EQ(0, changes);
  a.SetBevelInner(TBevelCut::bvRaised);
  a.SetBorderWidth(3);
  a.SetInnerShadowColor(clRed);
  // Assign copies all the properties but reports a single change.
  b.Assign(&a);
  EXPECT_EQ(1, changes);
  EXPECT_EQ(TBevelCut::bvRaised, b.GetBevelInner());
  EXPECT_EQ(3, b.GetBorderWidth());
  EXPECT_EQ(clRed, b.GetInnerShadowColor());
  b.SetColor(9, clRed);  // no such colour: only the change is reported
  EXPECT_EQ(2, changes);
}

// A display that fills its canvas with one colour and copies it inside the bevel.
class TPlainDisplay : public TMMDIBGraphicControl {
 public:
  // The depth is set in the constructor, before any drawing pass opens.
  explicit TPlainDisplay(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) { SetBitsPerPixel(24); }
  void DrawFrom(TColor Color) {
    // The canvas is filled inside its own pass, which ends before the copy to the widget is
    // requested.
    DIBCanvas()->DIB_InitDrawing();
    DIBCanvas()->DIB_SetTColor(Color);
    DIBCanvas()->DIB_Clear();
    DIBCanvas()->DIB_DoneDrawing();
    // Present is handed to PaintDirect as a callback instead of being called here, which lets
    // DrawFrom run on a thread other than the GUI thread.
    PaintDirect([this] { Present(); });
  }

 protected:
  void Paint() override {
    // The base Paint runs first; Present then copies the canvas inside the bevel.
    TMMDIBGraphicControl::Paint();
    Present();
  }

 private:
  void Present() {
    RECT inner;
    GetInnerRect(inner);
    // DIB_BitBlt takes a width and height, not a right and bottom, so the inner rectangle is
    // converted.
    DIBCanvas()->DIB_BitBlt(Canvas(), RECT{inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top},
                            0, 0);
  }
};

TEST(DibGraphicControl, PictureDrawnOnAnotherThreadReachesTheWidget) {
  formstest::FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  form->SetBounds(0, 0, 120, 80);
  auto* display = new TPlainDisplay(form);
  display->SetParent(form);
  display->SetBounds(10, 10, 40, 30);
  form->Show();
  env.Pump();

  // The thread is joined before the events are pumped, so the drawing is complete when the GUI
  // thread paints.
  std::thread streaming([&] { display->DrawFrom(clLime); });
  streaming.join();
  env.Pump();
  const QImage shot = display->Widget()->grab().toImage();
  ASSERT_EQ(40, shot.width());
  EXPECT_EQ(QColor(0, 255, 0), shot.pixelColor(20, 15));
  // Pixel (0, 0) is the lowered bevel's shadow and (39, 29) its highlight, showing the copy stayed
  // inside the bevel.
  EXPECT_EQ(QColor(128, 128, 128), shot.pixelColor(0, 0));  // the lowered bevel's shadow
  EXPECT_EQ(QColor(255, 255, 255), shot.pixelColor(39, 29));
  form->Free();
}

TEST(DibGraphicControl, ClearBackgroundUsesTheBackgroundPicture) {
  formstest::FormsTestEnvironment env;
  auto* display = new TPlainDisplay(env.App());
  display->SetBounds(0, 0, 4, 2);
  // A 2 x 1 picture, red then blue, tiled over the canvas.
  BITMAPINFO info{};
  // A positive height makes the picture bottom-up; each pixel is stored blue, green, red, and the
  // 6-byte row is padded to 8.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const BYTE bits[8] = {0, 0, 255, 255, 0, 0, 0, 0};
  TMMDIBBitmap picture;
  ASSERT_TRUE(picture.LoadFromDIB(info, bits));
  // With stretching off the 2 x 1 picture is tiled, so even columns read red and odd ones blue on
  // both rows.
  display->DIBCanvas()->SetStretchBackGround(false);
  display->SetBackGroundDIB(&picture);
  display->SetUseBackGroundDIB(true);
  EXPECT_TRUE(display->GetUseBackGroundDIB());
  EXPECT_TRUE(display->GetPaletteRealize());
  TMMDIBCanvas* c = display->DIBCanvas();
  c->DIB_InitDrawing();
  // ClearBackground writes to the canvas, so it is called inside a drawing pass.
  display->ClearBackground();
  EXPECT_EQ(clRed, c->DIB_GetPixel(0, 0));
  EXPECT_EQ(clBlue, c->DIB_GetPixel(1, 0));
  EXPECT_EQ(clRed, c->DIB_GetPixel(2, 1));
  EXPECT_EQ(clBlue, c->DIB_GetPixel(3, 1));
  c->DIB_DoneDrawing();
  // Without a picture the flag cannot be set, and the canvas clears to the control's colour.
  display->SetUseBackGroundDIB(false);
  picture.Clear();
  display->SetBackGroundDIB(&picture);
  display->SetUseBackGroundDIB(true);
  // An empty picture makes SetUseBackGroundDIB(true) leave the flag false.
  EXPECT_FALSE(display->GetUseBackGroundDIB());
  display->SetColor(clYellow);
  c->DIB_InitDrawing();
  display->ClearBackground();
  EXPECT_EQ(clYellow, c->DIB_GetPixel(3, 1));
  c->DIB_DoneDrawing();
  display->Free();
}

}  // namespace
