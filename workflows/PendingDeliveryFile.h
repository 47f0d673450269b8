#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "PendingDeliveries.h"

namespace selvo::workflows {

// The outstanding list on disk: JSON, one file per desk machine in the desk's state folder
// "/var/lib/tavrin-selvo/pending-deliveries.json" (made by the package: group tavrin-selvo, setgid,
// 2770), shared by every account and every copy of the program on the machine. Without that folder (a
// program run from its build tree) the user's own state folder keeps it, "$XDG_STATE_HOME/tavrin-selvo/
// pending-deliveries.json" ("~/.local/state" when XDG_STATE_HOME is unset or not absolute).
//
// Every reading and every change holds a LockFile beside the file ("pending-deliveries.json.lock"); a
// change reads the file again, makes the change and writes the whole list to a temporary file beside
// it, synced and then renamed over the old one, so a crash leaves either the old list or the new one.
// The file is left readable and writable by the group. A file that cannot be read or understood is
// renamed aside with the time in its name and never written over. The file's bytes are those earlier
// versions of the program wrote (Qt's indented JSON), so either reads what the other wrote.
// UI thread only.
class PendingDeliveryFile final : public PendingStore
{
public:
    explicit PendingDeliveryFile(std::filesystem::path path);

    // The desk's state folder; SELVO_DESK_STATE_DIR names another (tests, a site that keeps it elsewhere).
    static std::filesystem::path DeskFolder();
    // The file in the user's own state folder.
    static std::filesystem::path UserPath();
    // The file this desk uses: in the desk's folder when it is there, else in the user's.
    static std::filesystem::path DefaultPath();
    // The desk's file, after taking in once what this account's own file from before held (that file
    // is then renamed "<name>.merged-<time>"); the user's file where the desk has no folder.
    static std::unique_ptr<PendingDeliveryFile> ForThisDesk();

    const std::filesystem::path& Path() const { return m_path; }

    std::vector<PendingDelivery> Load() override;
    std::vector<PendingDelivery> Apply(const PendingChange& change) override;

    // How long a change waits for another program's change to the list before it gives up.
    static constexpr std::chrono::milliseconds LockWait{5000};

private:
    std::vector<PendingDelivery> Read();
    void Write(const std::vector<PendingDelivery>& entries);
    [[noreturn]] void MoveAside();

    std::filesystem::path m_path;
};

} // namespace selvo::workflows
