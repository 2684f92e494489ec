#include "app/ui/ProgressBarView.h"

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
    m_bar->setBarText(text);
}

}  // namespace lectorix
