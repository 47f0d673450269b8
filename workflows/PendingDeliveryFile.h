#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "PendingDeliveries.h"

namespace selvo::workflows {

class LockFile;

// The outstanding list on disk: JSON, one file per desk machine in the desk's state folder
// "/var/lib/tavrin-selvo/pending-deliveries.json" (made by the package: group tavrin-selvo, setgid,
// 2770), shared by every account and every copy of the program on the machine. Without that folder (a
// program run from its build tree) the user's own state folder keeps it, "$XDG_STATE_HOME/tavrin-selvo/
// pending-deliveries.json" ("~/.local/state" when XDG_STATE_HOME is unset or not absolute).
//
// Each entry names its installation ("installation": server, port, database); a program takes as its
// own only the entries of its installation, and keeps every other entry as it is, as it keeps any entry
// it does not understand (counted for the line as UnknownEntries). An entry without an installation was
// written by a version before installations were recorded: the file cannot tell whose it is, so it is
// nobody's own and is kept and counted as one not understood. A file made without an installation
// (PendingDeliveryFile(path)) takes exactly those entries as its own: the account's list from before.
//
// Every change holds the lock beside the file ("pending-deliveries.json.lock", a LockFile), reads the
// file again, makes the change and writes the whole list to a temporary file beside it, synced,
// renamed over the old one and the folder synced, so a crash leaves either the old list or the new one
// (and the next change removes the temporary file it may leave). A reading takes the lock only when it
// is free: the rename keeps the file whole for a reader without it. The file is left readable and
// writable by the group. Content that is no list is renamed aside with the time in its name, under
// the lock, and never written over; a file that cannot be opened or read stays where it is. The
// file's bytes are laid out as earlier versions wrote them (Qt's indented JSON), so either reads what
// the other wrote. UI thread only.
class PendingDeliveryFile final : public PendingStore
{
public:
    // How a change waits for the lock while another program holds it: returns once done() is true,
    // asking it every few milliseconds. The window serves its events meanwhile, under the hourglass.
    using LockWaiter = std::function<void(const std::function<bool()>& done)>;
    // Where the installation comes from while it is not known: asked before each reading and change
    // until it gives one (a program that started without its database learns it once connected).
    using InstallationSource = std::function<std::optional<PendingInstallation>()>;

    // The list of entries written without an installation.
    explicit PendingDeliveryFile(std::filesystem::path path);
    // The list of `installation`'s entries; nullopt: an installation not known yet, which owns nothing
    // and cannot change the list.
    PendingDeliveryFile(std::filesystem::path path, std::optional<PendingInstallation> installation);

    // The desk's state folder; SELVO_DESK_STATE_DIR names another (tests, the demo, a site that keeps it
    // elsewhere).
    static std::filesystem::path DeskFolder();
    // The file in the user's own state folder.
    static std::filesystem::path UserPath();
    // The file this desk uses: in the desk's folder when it is there, else in the user's.
    static std::filesystem::path DefaultPath();
    // The desk's file, its installation not known yet. Its Open() takes in once what this account's own
    // file from before held, as the installation's entries (that file is then renamed
    // "<name>.merged-<time>"); the user's file where the desk has no folder.
    static std::unique_ptr<PendingDeliveryFile> ForThisDesk();

    const std::filesystem::path& Path() const { return m_path; }
    void SetInstallation(const PendingInstallation& installation) { m_installation = installation; }
    void SetInstallationSource(InstallationSource source) { m_source = std::move(source); }
    void SetLockWaiter(LockWaiter waiter) { m_waiter = std::move(waiter); }

    std::vector<PendingDelivery> Open() override;
    std::vector<PendingDelivery> Load() override;
    std::vector<PendingDelivery> Apply(const PendingChange& change) override;
    std::size_t UnknownEntries() const override { return m_unknown; }

    // How long a change waits for another program's change to the list before it gives up.
    static constexpr std::chrono::milliseconds LockWait{5000};

private:
    struct Stored;

    Stored Read(bool locked);
    void Lock(LockFile& lock) const;
    void Write(const Stored& stored, const std::vector<PendingDelivery>& entries);
    [[noreturn]] void MoveAside();
    bool Owns(const nlohmann::json& entry) const;
    bool KnowsInstallation();

    std::filesystem::path m_path;
    bool m_legacy = false;
    std::optional<PendingInstallation> m_installation;
    std::filesystem::path m_accountList; // to take in at Open()
    InstallationSource m_source;
    LockWaiter m_waiter;
    std::size_t m_unknown = 0;
};

} // namespace selvo::workflows
