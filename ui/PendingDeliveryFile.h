#pragma once

#include <QString>

#include "PendingDeliveries.h"

namespace selvo::ui {

// The outstanding list on disk: JSON in the user's state folder, "$XDG_STATE_HOME/tavrin-selvo/
// pending-deliveries.json" ("~/.local/state" when XDG_STATE_HOME is unset or not absolute). Every
// write goes to a temporary file beside it, is synced and then renamed over the old one, so a crash
// leaves either the old list or the new one. A file that cannot be read or understood is renamed
// aside with the time in its name and never written over. UI thread only.
class PendingDeliveryFile final : public workflows::PendingStore
{
public:
    explicit PendingDeliveryFile(QString path);

    // The file in the user's state folder.
    static QString DefaultPath();

    const QString& Path() const { return m_path; }

    std::vector<workflows::PendingDelivery> Load() override;
    void Save(const std::vector<workflows::PendingDelivery>& entries) override;

private:
    [[noreturn]] void MoveAside();

    QString m_path;
};

} // namespace selvo::ui
