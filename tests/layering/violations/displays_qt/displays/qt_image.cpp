// A file that breaks the layering, to show that the check catches it.
#include <QtGui/QImage>
