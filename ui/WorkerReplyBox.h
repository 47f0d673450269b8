#pragma once

#include <string>

#include "WorkerMessageBox.h"

namespace selvo::ui {

// The reply listener's "Error" box, as the device link shows the boxes it owes once a push is over:
// application-modal, no owner, error icon, OK. Over the action's hourglass it gives the porter the
// arrow while it is open. UI thread only.
class WorkerReplyBox final : public device::WorkerMessageBox
{
public:
    WorkerReplyBox() = default;
    WorkerReplyBox(const WorkerReplyBox&) = delete;
    WorkerReplyBox& operator=(const WorkerReplyBox&) = delete;

    void ShowError(const std::string& text, const std::string& caption) override;

    // The object name every reply box carries.
    static constexpr const char* BoxObjectName = "WorkerReplyBox";
};

} // namespace selvo::ui
