/*
 * Deletes GDI objects, refusing null, stock and still-selected ones.
 */
#include "platform/gdi/gdi_object.h"

BOOL DeleteObject(HGDIOBJ Object) {
  if (Object == nullptr || Object->IsStock() || Object->Selections() > 0) return FALSE_;
  delete Object;
  return TRUE_;
}
