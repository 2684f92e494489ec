#pragma once

namespace lectorix {

// The mouse pointer of the main window: the hourglass marks a busy program.
class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    virtual void setBusy(bool busy) = 0;
    virtual bool isBusy() const = 0;
};

// A pointer that only remembers, for front ends without a window.
class MemoryBusyPointer : public BusyPointer {
public:
    bool busy = false;
    void setBusy(bool b) override { busy = b; }
    bool isBusy() const override { return busy; }
};

}  // namespace lectorix
