#pragma once

#include <QGuiApplication>

namespace selvo::ui {

// The hourglass while a list is read; the cursor in force before comes back however the reading ends.
// UI thread only.
class Hourglass final
{
public:
    Hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QGuiApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace selvo::ui
