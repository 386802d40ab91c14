// The pictures of the Brellin window, drawn with QPainter: the trashcan, the
// key shown for an encrypted entry, the abort button's sign and the window icon.
#pragma once

#include <QPixmap>

namespace brellin {

QPixmap TrashcanPicture();
QPixmap KeyPicture();
QPixmap AbortPicture(bool Enabled);  // Enabled: red, otherwise gray
QPixmap WindowPicture();

}  // namespace brellin
