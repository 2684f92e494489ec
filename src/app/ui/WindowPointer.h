#pragma once

#include "core/BusyPointer.h"

#include <QCursor>
#include <QList>
#include <QObject>

class QPoint;
class QWidget;

namespace lectorix {

// The mouse pointer of a window: the default arrow, the hourglass while the
// program is busy, or the window's own cursor (the hand over its buttons).
class WindowPointer : public QObject, public BusyPointer {
    Q_OBJECT
public:
    // The window's mouse pointer values.
    enum class Pointer { Default = 0, Hourglass = 11, Custom = 99 };

    explicit WindowPointer(QWidget* window);

    Pointer mousePointer() const { return m_pointer; }
    void setMousePointer(Pointer pointer);
    // The cursor of Pointer::Custom; the arrow until one is given.
    void setCustomCursor(const QCursor& cursor);

    // The hover rule: the pointer becomes the given one unless the hourglass
    // shows, which hovering never replaces.
    void hover(Pointer pointer);
    // Applies the hover rule to mouse moves over the widgets: buttons show
    // the custom cursor, anything else the arrow.
    void watchHover(const QList<QWidget*>& widgets);

    // BusyPointer: the hourglass
    void setBusy(bool busy) override;
    bool isBusy() const override { return m_pointer == Pointer::Hourglass; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hoverOver(QWidget* widget, const QPoint& pos);

    QWidget* m_window;
    Pointer m_pointer = Pointer::Default;
    QCursor m_customCursor{Qt::ArrowCursor};
};

}  // namespace lectorix
