#pragma once

#include <QString>
#include <QStringList>

namespace lectorix {

// The list of files to convert: one full path per row, rows numbered from 1.
class FileRows {
public:
    virtual ~FileRows() = default;
    virtual int count() const = 0;
    virtual QString text(int row) const = 0;
    virtual void setText(int row, const QString& text) = 0;
    virtual void append(const QString& text) = 0;
    virtual void remove(int row) = 0;
    virtual void clear() = 0;

    bool containsExactly(const QString& text) const {
        for (int i = 1; i <= count(); ++i)
            if (text == this->text(i)) return true;
        return false;
    }
};

// A list held in memory, for front ends without a list control.
class MemoryFileRows : public FileRows {
public:
    QStringList rows;

    int count() const override { return int(rows.size()); }
    QString text(int row) const override {
        return row >= 1 && row <= count() ? rows[row - 1] : QString();
    }
    void setText(int row, const QString& text) override {
        if (row >= 1 && row <= count()) rows[row - 1] = text;
    }
    void append(const QString& text) override { rows << text; }
    void remove(int row) override {
        if (row >= 1 && row <= count()) rows.removeAt(row - 1);
    }
    void clear() override { rows.clear(); }
};

}  // namespace lectorix
