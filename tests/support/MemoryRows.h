#pragma once

#include "filelist/FileRows.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace lectorix::test {

// A file list held in memory; onText runs whenever a row is read.
class MemoryRows : public FileRows {
public:
    QStringList rows;
    std::function<void(int)> onText;

    int count() const override { return int(rows.size()); }
    QString text(int row) const override {
        if (onText)
            onText(row);
        return row >= 1 && row <= count() ? rows[row - 1] : QString();
    }
    void setText(int row, const QString& text) override {
        if (row >= 1 && row <= count())
            rows[row - 1] = text;
    }
    void append(const QString& text) override { rows << text; }
    void remove(int row) override {
        if (row >= 1 && row <= count())
            rows.removeAt(row - 1);
    }
    void clear() override { rows.clear(); }
};

// A pointer that remembers every state it was set to.
class MemoryPointer : public BusyPointer {
public:
    bool busy = false;
    QList<bool> history;
    void setBusy(bool b) override {
        busy = b;
        history << b;
    }
    bool isBusy() const override { return busy; }
};

}  // namespace lectorix::test
