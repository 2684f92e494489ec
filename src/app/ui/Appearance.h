#pragma once

#include <QCursor>
#include <QString>

class QIcon;
class QWidget;

namespace lectorix {

// Gives the window, and every option button, check box, frame and label on
// it, the colour of button faces as background. The colour comes from the
// palette, so it follows the desktop's colour scheme.
void ApplyFaceColour(QWidget* window);

// A cursor read from a .CUR or .ico file (a cursor file's hot spot is kept),
// or the fallback shape when the file is missing or Qt cannot read it.
QCursor LoadCursorFile(const QString& path, Qt::CursorShape fallback);

// The cursor shown over buttons: the hand of "HAND-M.CUR" in the data folder
// when usable, else the ordinary arrow (a window without the file has no
// custom cursor).
QCursor HandCursor();

// The program's icon: the data folder's picture, else the icon theme's.
QIcon ApplicationIcon();

}  // namespace lectorix
