#include "PendingDeliveryFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "LockFile.h"
#include "Windows1250.h"

namespace selvo::workflows {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int FormatVersion = 1;

using device::DeliveryState;

// The states an entry can have, by the names the file gives them.
constexpr std::array<std::pair<DeliveryState, const char*>, 7> StateNames{{
    {DeliveryState::Refused, "refused"},
    {DeliveryState::Unclear, "unclear"},
    {DeliveryState::NoReply, "no-reply"},
    {DeliveryState::Unreachable, "unreachable"},
    {DeliveryState::TicketGone, "ticket-gone"},
    {DeliveryState::LocalPortBusy, "port-busy"},
    {DeliveryState::NotSent, "not-sent"},
}};

const char* StateName(DeliveryState state)
{
    for (const auto& [value, name] : StateNames) {
        if (value == state) {
            return name;
        }
    }
    return StateNames.back().second;
}

std::optional<DeliveryState> StateNamed(const json& name)
{
    if (!name.is_string()) {
        return std::nullopt;
    }
    for (const auto& [value, known] : StateNames) {
        if (name.get_ref<const std::string&>() == known) {
            return value;
        }
    }
    return std::nullopt;
}

// A path or a file's name as the program's texts carry it.
std::string Text(const fs::path& path)
{
    return data::Utf8AsWindows1250(path.string());
}

std::string Utf8(std::string_view ansi)
{
    std::string text;
    data::AppendWindows1250AsUtf8(ansi, text);
    return text;
}

json ToJson(const PendingDelivery& entry)
{
    return json{
        {"cardId", entry.Card.CardId},
        {"list", entry.Card.List == CardList::Spare ? "spare" : "guest"},
        {"card", Utf8(entry.Card.Card)},
        {"pointId", entry.PointId},
        {"point", Utf8(entry.Point)},
        {"state", StateName(entry.State)},
        // Earlier versions wrote it as a signed number; so does this one, so the files stay the same.
        {"arisen", static_cast<std::int64_t>(entry.Arisen)},
    };
}

// A whole number the file gives, written as a whole number or as one with a fraction of zero (1.0,
// 1e1); nothing for anything else, or for one out of the range.
std::optional<std::int64_t> WholeNumber(const json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const auto number = value.get<double>();
        // 2^63, the first double above the range.
        constexpr double Limit = 9223372036854775808.0;
        if (number >= -Limit && number < Limit && number == static_cast<double>(static_cast<std::int64_t>(number))) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

// An entry as the file gives it; nothing when any part is missing or of the wrong kind.
std::optional<PendingDelivery> FromJson(const json& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto part = [&](const char* key) {
        const auto found = value.find(key);
        return found == value.end() ? json() : *found;
    };
    const std::optional<std::int64_t> cardId = WholeNumber(part("cardId"));
    const std::optional<std::int64_t> pointId = WholeNumber(part("pointId"));
    const std::optional<std::int64_t> arisen = WholeNumber(part("arisen"));
    const json list = part("list");
    const json card = part("card");
    const json point = part("point");
    const std::optional<DeliveryState> state = StateNamed(part("state"));
    if (!cardId || *cardId < std::numeric_limits<int>::min() || *cardId > std::numeric_limits<int>::max() || !pointId ||
        !arisen || !card.is_string() || !point.is_string() || !state || (list != "spare" && list != "guest")) {
        return std::nullopt;
    }
    PendingDelivery entry;
    entry.Card.CardId = static_cast<int>(*cardId);
    entry.Card.List = list == "spare" ? CardList::Spare : CardList::Guest;
    entry.Card.Card = data::Utf8AsWindows1250(card.get_ref<const std::string&>());
    entry.PointId = *pointId;
    entry.Point = data::Utf8AsWindows1250(point.get_ref<const std::string&>());
    entry.State = *state;
    entry.Arisen = static_cast<std::uint64_t>(*arisen);
    return entry;
}

// A string as Qt's JSON writer escapes it: quote, backslash and the controls below 0x20 (the five with
// a letter of their own by it, the rest as \u00xx in lower case); everything else as it is, UTF-8.
void AppendEscaped(const std::string& text, std::string& out)
{
    constexpr std::string_view Hex = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += Hex[static_cast<unsigned char>(c) >> 4];
                out += Hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
}

// A value laid out as QJsonDocument::Indented lays it out, at the depth `indent`: four spaces a level,
// members in the order of their names, "name": value, every bracket of an object or array on a line of
// its own (an empty one too). The list holds no fractions, so none is written.
void AppendIndented(const json& value, int indent, std::string& out)
{
    const std::string inner(4 * static_cast<std::size_t>(indent + 1), ' ');
    switch (value.type()) {
    case json::value_t::object: {
        out += "{\n";
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            out += first ? "" : ",\n";
            first = false;
            out += inner + '"';
            AppendEscaped(name, out);
            out += "\": ";
            AppendIndented(member, indent + 1, out);
        }
        out += first ? "" : "\n";
        out += std::string(4 * static_cast<std::size_t>(indent), ' ') + '}';
        break;
    }
    case json::value_t::array: {
        out += "[\n";
        bool first = true;
        for (const json& element : value) {
            out += first ? "" : ",\n";
            first = false;
            out += inner;
            AppendIndented(element, indent + 1, out);
        }
        out += first ? "" : "\n";
        out += std::string(4 * static_cast<std::size_t>(indent), ' ') + ']';
        break;
    }
    case json::value_t::string:
        out += '"';
        AppendEscaped(value.get_ref<const std::string&>(), out);
        out += '"';
        break;
    case json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case json::value_t::number_float:
        // Only in entries kept as they are (another version's): as the JSON library writes it.
        out += value.dump();
        break;
    case json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case json::value_t::null:
        out += "null";
        break;
    default:
        // A binary value or a discarded one: no JSON text gives either.
        throw std::logic_error("the outstanding list holds no value of this kind");
    }
}

// The time in the names of files moved aside.
std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return std::string(text.data(), length);
}

bool Exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// `path` + suffix + the time, with "-2", "-3" … after it where an earlier one has that name.
fs::path FreeName(const fs::path& path, const std::string& suffix)
{
    const std::string base = path.string() + suffix + Stamp();
    std::string name = base;
    for (int n = 2; Exists(name); ++n) {
        name = base + '-' + std::to_string(n);
    }
    return name;
}

// Renames without replacing a file that has the new name meanwhile.
bool RenameAside(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that cannot refuse to replace: the name was free a moment ago.
    return !Exists(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

const char* LockErrorText(LockFile::Error error)
{
    switch (error) {
    case LockFile::Error::Held:
        return "still held";
    case LockFile::Error::Permission:
        return "no permission";
    default:
        return "cannot be made";
    }
}

fs::path LockPath(const fs::path& path)
{
    return path.string() + ".lock";
}

json InstallationJson(const PendingInstallation& installation)
{
    return json{
        {"server", installation.Server},
        {"port", installation.Port},
        {"database", installation.Database},
    };
}

[[noreturn]] void ThrowNotRead(const fs::path& path, int error)
{
    throw PendingStoreNotRead{Text(path) + ": " + data::Utf8AsWindows1250(std::strerror(error))};
}

// The whole file; nothing when there is none (nor a folder for it).
std::optional<std::string> ReadWhole(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        ThrowNotRead(path, errno);
    }
    std::string content;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int readErrno = errno;
            ::close(fd);
            ThrowNotRead(path, readErrno);
        }
        if (n == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// What identifies a file for as long as nobody changes it: device, inode, size and modification time.
std::string Identity(const fs::path& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' + std::to_string(status.st_size) +
           ':' + std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec);
}

// Removes the temporary files a write of `target` left when it was cut short ("<name>.XXXXXX").
void RemoveLeftovers(const fs::path& target)
{
    const std::string prefix = target.filename().string() + '.';
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            ::unlink(entry.path().c_str());
        }
    }
}

void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void MakeFolder(const fs::path& path)
{
    const fs::path folder = fs::absolute(path).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        throw PendingStoreFailure{Text(folder) + ": cannot create the folder"};
    }
}

// Where a write of `path` goes: a symbolic link's target (and its target's), the link itself staying.
fs::path WriteTarget(fs::path path)
{
    std::error_code error;
    for (int depth = 0; depth < 128 && fs::is_symlink(path, error); ++depth) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

std::string Home()
{
    const char* home = std::getenv("HOME");
    std::string clean = fs::path(home != nullptr && *home != '\0' ? home : "/").lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    return clean;
}

} // namespace

// The file as read: everything it holds (entries of other installations and unknown members too, to be
// written back as they are) and the entries this program takes as its own.
struct PendingDeliveryFile::Stored
{
    json Root = json{{"version", FormatVersion}, {"entries", json::array()}};
    std::vector<PendingDelivery> Own;
    std::size_t Unknown = 0;
};

PendingDeliveryFile::PendingDeliveryFile(std::filesystem::path path) : m_path(std::move(path)), m_legacy(true) {}

PendingDeliveryFile::PendingDeliveryFile(std::filesystem::path path, std::optional<PendingInstallation> installation)
    : m_path(std::move(path)), m_installation(std::move(installation))
{
}

std::filesystem::path PendingDeliveryFile::DeskFolder()
{
    const char* named = std::getenv("SELVO_DESK_STATE_DIR");
    return named == nullptr || *named == '\0' ? "/var/lib/tavrin-selvo" : named;
}

std::filesystem::path PendingDeliveryFile::UserPath()
{
    const char* named = std::getenv("XDG_STATE_HOME");
    const std::string stateHome = named != nullptr && *named == '/' ? named : Home() + "/.local/state";
    return stateHome + "/tavrin-selvo/pending-deliveries.json";
}

std::filesystem::path PendingDeliveryFile::DefaultPath()
{
    const fs::path desk = DeskFolder();
    std::error_code error;
    return fs::is_directory(desk, error) ? fs::path(desk.string() + "/pending-deliveries.json") : UserPath();
}

std::unique_ptr<PendingDeliveryFile> PendingDeliveryFile::ForThisDesk()
{
    auto file = std::make_unique<PendingDeliveryFile>(DefaultPath(), std::nullopt);
    const fs::path userPath = UserPath();
    std::error_code error;
    if (file->Path() != userPath && fs::exists(userPath, error) && !fs::equivalent(file->Path(), userPath, error)) {
        // What this account's earlier runs left outstanding joins the desk's list, once.
        file->m_accountList = userPath;
    }
    return file;
}

bool PendingDeliveryFile::KnowsInstallation()
{
    if (!m_legacy && !m_installation && m_source) {
        m_installation = m_source();
    }
    return m_legacy || m_installation;
}

bool PendingDeliveryFile::Owns(const json& entry) const
{
    if (!entry.is_object()) {
        return false;
    }
    const auto installation = entry.find("installation");
    if (m_legacy) {
        return installation == entry.end();
    }
    return m_installation && installation != entry.end() && *installation == InstallationJson(*m_installation);
}

// Waits for the lock, serving the window meanwhile when it has a waiter; a failure when it cannot be had.
void PendingDeliveryFile::Lock(LockFile& lock) const
{
    if (!lock.TryLock() && lock.LastError() == LockFile::Error::Held) {
        const auto deadline = std::chrono::steady_clock::now() + LockWait;
        const auto done = [&] {
            return lock.TryLock() || lock.LastError() != LockFile::Error::Held ||
                   std::chrono::steady_clock::now() >= deadline;
        };
        if (m_waiter) {
            m_waiter(done);
        } else {
            lock.TryLock(LockWait);
        }
    }
    if (lock.LastError() == LockFile::Error::Permission) {
        // Not this account's to open: the desk's group is what it lacks, as for the list itself.
        ThrowNotRead(lock.Path(), lock.LastErrno());
    }
    if (!lock.IsLocked()) {
        throw PendingStoreFailure{Text(m_path) + ": the list is locked by another program (" +
                                  LockErrorText(lock.LastError()) + ")"};
    }
}

std::vector<PendingDelivery> PendingDeliveryFile::Open()
{
    if (m_accountList.empty() || !KnowsInstallation()) {
        return Load();
    }
    LockFile lock(LockPath(m_path));
    try {
        MakeFolder(m_path);
        Lock(lock);
    } catch (const PendingStoreFailure&) {
        // Not merged: the account's file stays for the next start.
        return Load();
    }
    std::optional<PendingStoreUnreadable> movedAside;
    Stored desk;
    try {
        desk = Read(true);
    } catch (const PendingStoreUnreadable& unreadable) {
        movedAside = unreadable;
    }
    const fs::path account = std::exchange(m_accountList, fs::path());
    const std::string identity = Identity(account);
    json& joined = desk.Root["joined"];
    if (!joined.is_array()) {
        joined = json::array();
    }
    bool written = std::find(joined.begin(), joined.end(), identity) != joined.end();
    if (!written && !identity.empty()) {
        try {
            PendingDeliveryFile own(account);
            const Stored before = own.Read(true);
            std::vector<PendingDelivery> entries =
                ApplyPendingChange(desk.Own, AccountListJoining(desk.Own, before.Own));
            // Entries the account's file held that this version does not understand come along as they are.
            for (const json& entry : before.Root["entries"]) {
                if (!own.Owns(entry) || !FromJson(entry)) {
                    json stamped = entry;
                    if (stamped.is_object()) {
                        stamped["installation"] = InstallationJson(*m_installation);
                    }
                    desk.Root["entries"].push_back(std::move(stamped));
                }
            }
            // Remembered in the list, so that a file that cannot be renamed is not taken in again.
            joined.push_back(identity);
            Write(desk, entries);
            desk.Own = std::move(entries);
            written = true;
        } catch (const PendingStoreUnreadable& unreadable) {
            // The account's file was no list: it is aside now, and the line says where.
            movedAside = movedAside.value_or(unreadable);
        } catch (const PendingStoreNotRead&) {
            // The account's file stays for a later start.
        } catch (const PendingStoreFailure&) {
            // Not written: the account's file stays for the next start.
        }
    }
    if (written) {
        RenameAside(account, FreeName(account, ".merged-"));
    }
    m_unknown = desk.Unknown;
    if (movedAside) {
        throw *movedAside;
    }
    return desk.Own;
}

std::vector<PendingDelivery> PendingDeliveryFile::Load()
{
    // Never waits: without the lock the last rename's file is read, which is whole.
    KnowsInstallation();
    LockFile lock(LockPath(m_path));
    const Stored stored = Read(lock.TryLock());
    m_unknown = stored.Unknown;
    return stored.Own;
}

std::vector<PendingDelivery> PendingDeliveryFile::Apply(const PendingChange& change)
{
    if (!KnowsInstallation()) {
        throw PendingStoreFailure{Text(m_path) + ": the installation is not known (no connection to the database)"};
    }
    MakeFolder(m_path);
    LockFile lock(LockPath(m_path));
    Lock(lock);
    const Stored stored = Read(true);
    std::vector<PendingDelivery> entries = ApplyPendingChange(stored.Own, change);
    Write(stored, entries);
    m_unknown = stored.Unknown;
    return entries;
}

PendingDeliveryFile::Stored PendingDeliveryFile::Read(bool locked)
{
    Stored stored;
    const std::optional<std::string> content = ReadWhole(m_path);
    if (!content) {
        return stored;
    }
    json root = json::parse(*content, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("version") ||
        WholeNumber(root["version"]) != FormatVersion || !root.contains("entries") || !root["entries"].is_array()) {
        if (!locked) {
            // Only under the lock: another program may be putting a new list in its place.
            throw PendingStoreBusy{};
        }
        MoveAside();
    }
    for (const json& value : root["entries"]) {
        if (Owns(value)) {
            if (std::optional<PendingDelivery> entry = FromJson(value)) {
                stored.Own.push_back(std::move(*entry));
                continue;
            }
        } else if (value.is_object() && value.contains("installation")) {
            continue; // another installation's
        }
        ++stored.Unknown;
    }
    stored.Root = std::move(root);
    return stored;
}

// Keeps the unreadable file for whoever wants to look at it, under a name no later write uses.
void PendingDeliveryFile::MoveAside()
{
    fs::path aside = FreeName(m_path, ".unreadable-");
    if (!RenameAside(m_path, aside)) {
        // It could not be moved (a folder not writable, which keeps any write from replacing it too).
        aside = m_path;
    }
    throw PendingStoreUnreadable{Text(aside)};
}

void PendingDeliveryFile::Write(const Stored& stored, const std::vector<PendingDelivery>& entries)
{
    // Everything that is not this program's own entry stays as it was, in its place; its own follow.
    json array = json::array();
    for (const json& value : stored.Root["entries"]) {
        if (!Owns(value) || !FromJson(value)) {
            array.push_back(value);
        }
    }
    for (const PendingDelivery& entry : entries) {
        json value = ToJson(entry);
        if (!m_legacy) {
            value["installation"] = InstallationJson(*m_installation);
        }
        array.push_back(std::move(value));
    }
    json root = stored.Root;
    root["version"] = FormatVersion;
    root["entries"] = std::move(array);
    std::string bytes;
    AppendIndented(root, 0, bytes);
    bytes += '\n';

    const auto fail = [&](const std::string& reason) {
        throw PendingStoreFailure{Text(m_path) + ": " + data::Utf8AsWindows1250(reason)};
    };
    const fs::path target = WriteTarget(m_path);
    std::error_code error;
    if (fs::is_directory(target, error)) {
        fail("Filename refers to a directory");
    }
    if (fs::exists(target, error) && ::access(target.c_str(), W_OK) != 0) {
        fail("Existing file " + m_path.string() + " is not writable");
    }
    // Under the lock no other write runs: a temporary file of this list is one a crash left.
    RemoveLeftovers(target);

    // A temporary file beside it, synced and renamed over it: a crash leaves the old list or the new one.
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(std::strerror(errno));
    }
    const auto abandon = [&](int savedErrno) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(std::strerror(savedErrno));
    };
    // Every account of the desk's group writes the list; the setgid folder gives the file its group.
    if (::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0) {
        abandon(errno);
    }
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            abandon(n < 0 ? errno : ENOSPC);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd) != 0) {
        abandon(errno);
    }
    if (::close(fd) != 0) {
        const int closeErrno = errno;
        ::unlink(temporary.c_str());
        fail(std::strerror(closeErrno));
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        fail(std::strerror(renameErrno));
    }
    // The rename itself is durable only once the folder is.
    SyncFolder(target.parent_path());
}

} // namespace selvo::workflows
