#pragma once

#include "pipeline/ProgressBar.h"

#include <QProgressBar>
#include <QString>

namespace lectorix {

// A progress bar whose text is shown as it is; the value on screen stays
// within the bar while the real value is kept by the owner.
class TextProgressBar : public QProgressBar {
public:
    explicit TextProgressBar(QWidget* parent = nullptr);
    QString text() const override { return m_text; }
    void setBarText(const QString& text);

private:
    QString m_text;
};

// The progress bar over the control ProgressBar1. It keeps the real value,
// which may run past 100, and shows it within the bar.
class ProgressBarView : public ProgressBar {
public:
    // Makes the bar control on the parent.
    explicit ProgressBarView(QWidget* parent);

    TextProgressBar* control() const { return m_bar; }

    double value() const override { return m_value; }
    void setValue(double value) override;
    QString text() const override;
    void setText(const QString& text) override;

private:
    TextProgressBar* m_bar;
    double m_value = 0;
};

}  // namespace lectorix
