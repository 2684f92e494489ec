/*
 * Makes the voice drop-down list open wide enough for its longest entry and gives it an accessible
 * interface as a combo box, named by its accessible name with the current text as its value. A
 * factory creating that interface for widgets whose class is VoiceBox is installed the first time
 * one is constructed.
 */
#include "app/ui/VoiceBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace lectorix {

namespace {

// As Qt's own combo box, but named by its accessible name.
class VoiceBoxAccessible : public QAccessibleWidget {
public:
    explicit VoiceBoxAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        // The value is the current text; the name and other texts come from QAccessibleWidget, so
        // the accessible name is the name.
        if (t == QAccessible::Value) return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The list it opens.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        // Both actions toggle the list: open it when hidden, close it when shown.
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* voiceBoxAccessible(const QString& className, QObject* object) {
    // For any other class the factory gives null, leaving the object to Qt's own interfaces.
    if (className != QLatin1String(VoiceBox::staticMetaObject.className()) || !object ||
        !object->isWidgetType())
        return nullptr;
    return new VoiceBoxAccessible(static_cast<QWidget*>(object));
}

}  // namespace

VoiceBox::VoiceBox(QWidget* parent) : QComboBox(parent) {
    // A function-local static runs its initialiser once per process, however many boxes are made.
    static const bool installed = [] {
        QAccessible::installFactory(voiceBoxAccessible);
        return true;
    }();
    (void)installed;
}

int VoiceBox::popupWidth() const {
    const QAbstractItemView* list = view();
    // The widest entry plus the scroll bar and the frame on both sides; with an entry of 200, a
    // scroll bar of 15 and a frame of 1 that gives 217.
    return list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
           2 * list->frameWidth();
}

void VoiceBox::showPopup() {
    view()->setMinimumWidth(popupWidth());
    QComboBox::showPopup();
}

}  // namespace lectorix
