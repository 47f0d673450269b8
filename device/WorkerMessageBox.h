#pragma once

#include <string>

namespace selvo::device {

// The reply listener's error box: task-modal, no owner window, OK button, error icon, the caption given.
// Returns when the operator has dismissed it. The listener only owes it (DeviceLink::ShowOwedBoxes):
// it is shown on the UI thread once the push is over and nothing is held that may not wait on it.
class WorkerMessageBox
{
public:
    virtual ~WorkerMessageBox() = default;
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};

} // namespace selvo::device
