/*
 * Keeps one window's mouse pointer in one of three states and applies each change to the window's
 * cursor at once. isBusy reads the stored state, so hover changes are dropped while the hourglass
 * shows. Widgets given to watchHover get mouse tracking and this object as their event filter.
 * Each of their mouse moves is sorted into the custom cursor over a push button and the arrow
 * elsewhere, through the same hover rule.
 */
#include "app/ui/WindowPointer.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

namespace lectorix {

WindowPointer::WindowPointer(QWidget* window) : m_window(window) {}

void WindowPointer::setMousePointer(Pointer pointer) {
    m_pointer = pointer;
    switch (m_pointer) {
        case Pointer::Hourglass:
            m_window->setCursor(Qt::WaitCursor);
            break;
        case Pointer::Custom:
            // The custom cursor is read only here, so a later setCustomCursor shows only at the
            // next switch to Custom.
            m_window->setCursor(m_customCursor);
            break;
        case Pointer::Default:
            m_window->unsetCursor();
            break;
    }
}

void WindowPointer::setCustomCursor(const QCursor& cursor) {
    m_customCursor = cursor;
}

void WindowPointer::setBusy(bool busy) {
    setMousePointer(busy ? Pointer::Hourglass : Pointer::Default);
}

void WindowPointer::hover(Pointer pointer) {
    if (!isBusy()) setMousePointer(pointer);
}

void WindowPointer::watchHover(const QList<QWidget*>& widgets) {
    for (QWidget* w : widgets) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

bool WindowPointer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget) hoverOver(widget, static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    // The base filter returns false, so the watched widget still receives its move.
    return QObject::eventFilter(watched, event);
}

void WindowPointer::hoverOver(QWidget* widget, const QPoint& pos) {
    if (qobject_cast<QPushButton*>(widget)) {
        hover(Pointer::Custom);
        return;
    }
    // A move that reached the window or a frame from one of its controls is
    // that control's move, not the frame's.
    if (widget->childAt(pos)) return;
    hover(Pointer::Default);
}

}  // namespace lectorix
