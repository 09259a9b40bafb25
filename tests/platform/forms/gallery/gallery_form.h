#pragma once
// A window with one control of each kind, for pictures of how the controls look: grabbed
// by the tests offscreen and by a small program on an X server, so the two can be compared.

#include <string>

#include <QImage>

#include "platform/forms/form.h"

class TGalleryForm : public TForm {
 public:
  explicit TGalleryForm(TComponent* AOwner);

 private:
  template <class T>
  T* Put(const char* Name, int Left, int Top, int Width, int Height);
};

// Shows the form, lets it lay itself out and paints it into an image.
QImage GrabForm(TForm* Form);

// Where the skins we ship are in the source tree.
std::string ShippedSkinPath(const std::string& Name);
