/*
 * Handles the program's look. ApplyFaceColour copies the palette's Button colour into the Window
 * role of the window and of the radio buttons, check boxes, group boxes and labels beneath it, and
 * turns on background filling so the colour is painted. LoadCursorFile builds a cursor from a
 * cursor or icon file, taking the hot spot from the file's first entry when the header marks it as
 * a cursor. HandCursor and ApplicationIcon pick files from the data folder and fall back when
 * those files are absent.
 */
#include "app/ui/Appearance.h"

#include "core/AppInfo.h"
#include "core/FileOps.h"
#include "core/Paths.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QWidget>
#include <QtEndian>

namespace lectorix {

namespace {

void paintFace(QWidget* widget) {
    QPalette palette = widget->palette();
    // Window is the role painted behind a widget; without setAutoFillBackground a child widget
    // would not paint it at all.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

void ApplyFaceColour(QWidget* window) {
    if (!window) return;
    paintFace(window);
    // findChildren searches recursively, so widgets nested inside frames are reached too.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
            qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child))
            paintFace(child);
    }
}

QCursor LoadCursorFile(const QString& path, Qt::CursorShape fallback) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QCursor(fallback);
    const QByteArray bytes = file.readAll();
    QImage image;
    // Tries the CUR reader, then ICO, then lets Qt guess the format from the bytes; the first one
    // that succeeds is used.
    if (!image.loadFromData(bytes, "CUR") && !image.loadFromData(bytes, "ICO") &&
        !image.loadFromData(bytes))
        return QCursor(fallback);
    // Header: reserved, type (2 = cursor), count; the first entry holds the
    // hot spot at byte 10 and 12 of the file.
    constexpr int kEntryEnd = 6 + 16;
    // Only a type of 2 marks a cursor; an icon file or a file shorter than the header and first
    // entry gets no hot spot, which Qt then places at the pixmap's centre.
    if (bytes.size() >= kEntryEnd && qFromLittleEndian<quint16>(bytes.constData() + 2) == 2) {
        const int x = qFromLittleEndian<quint16>(bytes.constData() + 10);
        const int y = qFromLittleEndian<quint16>(bytes.constData() + 12);
        // A hot spot outside the decoded image is dropped rather than passed to QCursor.
        if (x < image.width() && y < image.height())
            return QCursor(QPixmap::fromImage(image), x, y);
    }
    return QCursor(QPixmap::fromImage(image));
}

QCursor HandCursor() {
    return LoadCursorFile(AppDataFolder() + QStringLiteral("/HAND-M.CUR"), Qt::ArrowCursor);
}

QIcon ApplicationIcon() {
    const QString file = AppDataFolder() + QStringLiteral("/lectorix.png");
    // The data folder's picture is preferred over the theme's icon whenever the file exists.
    if (IsExistingFile(file)) return QIcon(file);
    return QIcon::fromTheme(QStringLiteral("lectorix"));
}

}  // namespace lectorix
