#pragma once

#include "pipeline/ProgressBar.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QString>
#include <optional>

class QTimer;

namespace lectorix {

// Spaces out what a screen reader is told of a text that changes often: a
// text is told at once when the last one was told at least a second before;
// otherwise it waits until that second is over, and only the latest waiting
// text is told then. Times are in milliseconds.
class AnnouncementPacer {
public:
    static constexpr qint64 kGapMs = 1000;

    // The text to tell now, if any.
    std::optional<QString> offer(const QString& text, qint64 now);
    // When the waiting text is due, if one waits.
    std::optional<qint64> dueAt() const;
    // The waiting text, once it is due.
    std::optional<QString> due(qint64 now);

private:
    std::optional<QString> tell(const QString& text, qint64 now);

    std::optional<qint64> m_toldAt;
    QString m_told;
    std::optional<QString> m_waiting;
};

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
// which may run past 100, and shows it within the bar. Its text is its
// accessible description too, changed at most once a second (AnnouncementPacer):
// a waiting counter changes the text many times a second.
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
    void describe(const QString& text);
    void describeWhenDue();

    TextProgressBar* m_bar;
    double m_value = 0;
    AnnouncementPacer m_pacer;
    QElapsedTimer m_clock;
    QTimer* m_describeLater;
};

}  // namespace lectorix
