// Stands for one running package-size measurement: its owner cancels it when the pane lists
// another folder, and the measuring thread asks it before each package. Shared between threads.
#pragma once

#include <QMutex>

class PackageSizeFill {
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable QMutex m_lock; // guards m_cancelledFlag
    bool m_cancelledFlag = false;
};
