/*
 * Adapts a QComboBox to VoiceListControl by passing each call through to the combo box it points
 * at, which it never deletes.
 */
#include "app/ui/ComboVoiceList.h"

#include <QComboBox>

namespace lectorix {

ComboVoiceList::ComboVoiceList(QComboBox* combo) : m_combo(combo) {}
void ComboVoiceList::clear() {
    m_combo->clear();
}
void ComboVoiceList::addItem(const QString& text, const QString& voiceId) {
    // When there was no selection before the add, the selection is reset to none, undoing
    // QComboBox's automatic choice of the first entry.
    const int before = m_combo->currentIndex();
    m_combo->addItem(text, voiceId);
    if (before == -1) m_combo->setCurrentIndex(-1);
}
int ComboVoiceList::count() const {
    return m_combo->count();
}
void ComboVoiceList::setCurrentIndex(int index) {
    m_combo->setCurrentIndex(index);
}
int ComboVoiceList::currentIndex() const {
    return m_combo->currentIndex();
}

}  // namespace lectorix
