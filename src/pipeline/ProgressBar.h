#pragma once

#include <QString>

namespace lectorix {

inline const QString kIdleProgressText = QStringLiteral("Progress Bar");

// A bar that shows a value (0 to 100, larger values allowed) and a text.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual double value() const = 0;
    virtual void setValue(double value) = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

// A bar that only remembers; the command line and tests build on it.
class MemoryProgressBar : public ProgressBar {
public:
    double value() const override { return m_value; }
    void setValue(double value) override { m_value = value; }
    QString text() const override { return m_text; }
    void setText(const QString& text) override { m_text = text; }

private:
    double m_value = 0;
    QString m_text = kIdleProgressText;
};

}  // namespace lectorix
