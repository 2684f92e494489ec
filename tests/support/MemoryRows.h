#pragma once

#include "core/BusyPointer.h"
#include "core/FileRows.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace lectorix::test {

// A file list held in memory; onText runs whenever a row is read.
class MemoryRows : public MemoryFileRows {
public:
    std::function<void(int)> onText;

    QString text(int row) const override {
        if (onText) onText(row);
        return MemoryFileRows::text(row);
    }
};

// A pointer that remembers every state it was set to.
class MemoryPointer : public MemoryBusyPointer {
public:
    QList<bool> history;
    void setBusy(bool b) override {
        MemoryBusyPointer::setBusy(b);
        history << b;
    }
};

}  // namespace lectorix::test
