/*
 * Shows progress text on a bar at once while pacing how often the same text is set as the screen
 * reader description. ProgressBarView hands each new text to AnnouncementPacer; when the pacer
 * holds it back, a single-shot timer is armed for the pacer's due time, and its handler asks again
 * and re-arms while a text still waits.
 */
#include "app/ui/ProgressBarView.h"

#include <QAccessible>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace lectorix {

TextProgressBar::TextProgressBar(QWidget* parent)
    : QProgressBar(parent), m_text(kIdleProgressText) {
    setRange(0, 100);
    QProgressBar::setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void TextProgressBar::setBarText(const QString& text) {
    m_text = text;
    update();
}

std::optional<QString> AnnouncementPacer::offer(const QString& text, qint64 now) {
    // Example: a text told at 0 makes one offered at 400 wait until 1000, while one offered at
    // 1200 is told at once.
    if (!m_toldAt || now - *m_toldAt >= kGapMs) return tell(text, now);
    // Back to what was told last: nothing new to tell.
    if (text == m_told)
        m_waiting.reset();
    else
        m_waiting = text;
    return std::nullopt;
}

std::optional<qint64> AnnouncementPacer::dueAt() const {
    if (!m_waiting) return std::nullopt;
    return *m_toldAt + kGapMs;
}

std::optional<QString> AnnouncementPacer::due(qint64 now) {
    if (!m_waiting || now < *dueAt()) return std::nullopt;
    // The waiting text is taken out before tell, so it is told at most once.
    return tell(*std::exchange(m_waiting, std::nullopt), now);
}

std::optional<QString> AnnouncementPacer::tell(const QString& text, qint64 now) {
    m_waiting.reset();
    // A text equal to the last one told is never repeated.
    if (m_toldAt && text == m_told) return std::nullopt;
    m_toldAt = now;
    m_told = text;
    return text;
}

ProgressBarView::ProgressBarView(QWidget* parent)
    : m_bar(new TextProgressBar(parent)), m_describeLater(new QTimer(m_bar)) {
    m_clock.start();
    m_describeLater->setSingleShot(true);
    QObject::connect(m_describeLater, &QTimer::timeout, m_bar, [this] { describeWhenDue(); });
}

void ProgressBarView::setValue(double value) {
    m_value = value;
    // The bar shows at most full; the driver's value may run past 100.
    const double shown = value >= 0 ? std::min(value, 100.0) : 0.0;
    m_bar->setValue(int(std::lround(shown)));
}

QString ProgressBarView::text() const {
    return m_bar->text();
}

void ProgressBarView::setText(const QString& text) {
    const bool changed = text != m_bar->text();
    m_bar->setBarText(text);
    if (!changed) return;
    if (const std::optional<QString> now = m_pacer.offer(text, m_clock.elapsed())) {
        describe(*now);
    } else if (const std::optional<qint64> due = m_pacer.dueAt();
               due && !m_describeLater->isActive()) {
        // A running timer is left as it is: its due time holds, and the latest waiting text is
        // taken when it fires.
        m_describeLater->start(int(std::max<qint64>(0, *due - m_clock.elapsed())));
    }
}

void ProgressBarView::describeWhenDue() {
    if (const std::optional<QString> text = m_pacer.due(m_clock.elapsed()))
        describe(*text);
    else if (const std::optional<qint64> due = m_pacer.dueAt())
        m_describeLater->start(int(std::max<qint64>(0, *due - m_clock.elapsed())));
}

// A screen reader reads the bar's description out when it changes.
void ProgressBarView::describe(const QString& text) {
    m_bar->setAccessibleDescription(text);
    QAccessibleEvent event(m_bar, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace lectorix
