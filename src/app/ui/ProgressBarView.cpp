#include "app/ui/ProgressBarView.h"

#include <QAccessible>
#include <algorithm>
#include <cmath>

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

ProgressBarView::ProgressBarView(QWidget* parent) : m_bar(new TextProgressBar(parent)) {}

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
    // A screen reader reads the bar's description out when it changes.
    m_bar->setAccessibleDescription(text);
    QAccessibleEvent event(m_bar, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace lectorix
