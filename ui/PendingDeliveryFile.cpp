#include "PendingDeliveryFile.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include "AnsiText.h"

namespace selvo::ui {

namespace {

constexpr int FormatVersion = 1;

// How long a change waits for another program's change to the list before it gives up (the write
// fails and the next change tries again). A lock whose program has died is taken over at once.
constexpr int LockWaitMs = 5000;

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

QString StateName(DeliveryState state)
{
    for (const auto& [value, name] : StateNames) {
        if (value == state) {
            return QString::fromLatin1(name);
        }
    }
    return QString::fromLatin1(StateNames.back().second);
}

std::optional<DeliveryState> StateNamed(const QString& name)
{
    for (const auto& [value, known] : StateNames) {
        if (name == QLatin1String(known)) {
            return value;
        }
    }
    return std::nullopt;
}

QJsonObject ToJson(const workflows::PendingDelivery& entry)
{
    return QJsonObject{
        {QStringLiteral("cardId"), entry.Card.CardId},
        {QStringLiteral("list"),
         entry.Card.List == workflows::CardList::Spare ? QStringLiteral("spare") : QStringLiteral("guest")},
        {QStringLiteral("card"), documents::FromAnsi(entry.Card.Card)},
        {QStringLiteral("pointId"), static_cast<qint64>(entry.PointId)},
        {QStringLiteral("point"), documents::FromAnsi(entry.Point)},
        {QStringLiteral("state"), StateName(entry.State)},
        {QStringLiteral("arisen"), static_cast<qint64>(entry.Arisen)},
    };
}

// An entry as the file gives it; nothing when any part is missing or of the wrong kind.
std::optional<workflows::PendingDelivery> FromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue cardId = object.value(QStringLiteral("cardId"));
    const QJsonValue list = object.value(QStringLiteral("list"));
    const QJsonValue card = object.value(QStringLiteral("card"));
    const QJsonValue pointId = object.value(QStringLiteral("pointId"));
    const QJsonValue point = object.value(QStringLiteral("point"));
    const QJsonValue arisen = object.value(QStringLiteral("arisen"));
    const std::optional<DeliveryState> state = StateNamed(object.value(QStringLiteral("state")).toString());
    if (!value.isObject() || !cardId.isDouble() || !card.isString() || !pointId.isDouble() || !point.isString() ||
        !arisen.isDouble() || !state || (list != QStringLiteral("spare") && list != QStringLiteral("guest"))) {
        return std::nullopt;
    }
    workflows::PendingDelivery entry;
    entry.Card.CardId = cardId.toInt();
    entry.Card.List = list == QStringLiteral("spare") ? workflows::CardList::Spare : workflows::CardList::Guest;
    entry.Card.Card = documents::ToAnsi(card.toString());
    entry.PointId = pointId.toInteger();
    entry.Point = documents::ToAnsi(point.toString());
    entry.State = *state;
    entry.Arisen = static_cast<std::uint64_t>(arisen.toInteger());
    return entry;
}

} // namespace

PendingDeliveryFile::PendingDeliveryFile(QString path) : m_path(std::move(path)) {}

QString PendingDeliveryFile::DeskFolder()
{
    const QString named = qEnvironmentVariable("SELVO_DESK_STATE_DIR");
    return named.isEmpty() ? QStringLiteral("/var/lib/tavrin-selvo") : named;
}

QString PendingDeliveryFile::UserPath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || QDir::isRelativePath(stateHome)) {
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return stateHome + QStringLiteral("/tavrin-selvo/pending-deliveries.json");
}

QString PendingDeliveryFile::DefaultPath()
{
    const QString desk = DeskFolder();
    return QFileInfo(desk).isDir() ? desk + QStringLiteral("/pending-deliveries.json") : UserPath();
}

std::unique_ptr<PendingDeliveryFile> PendingDeliveryFile::ForThisDesk()
{
    auto file = std::make_unique<PendingDeliveryFile>(DefaultPath());
    const QString userPath = UserPath();
    if (file->Path() == userPath || !QFileInfo::exists(userPath)) {
        return file;
    }
    // What this account's earlier runs left outstanding joins the desk's list, once.
    try {
        std::vector<workflows::PendingDelivery> own = PendingDeliveryFile(userPath).Load();
        file->Apply(workflows::AccountListJoining(file->Load(), std::move(own)));
    } catch (const workflows::PendingStoreUnreadable&) {
        // One of the two was moved aside for whoever wants to look at it; an account's file that is
        // still there is taken in at the next start.
        return file;
    } catch (const workflows::PendingStoreFailure&) {
        // Not merged: the account's file stays for the next start.
        return file;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = userPath + QStringLiteral(".merged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = userPath + QStringLiteral(".merged-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    QFile::rename(userPath, aside);
    return file;
}

namespace {

// The list's lock, held for one reading or one change.
class ListLock final
{
public:
    explicit ListLock(const QString& path) : m_lock(path + QStringLiteral(".lock"))
    {
        if (!m_lock.tryLock(LockWaitMs)) {
            throw workflows::PendingStoreFailure{
                documents::ToAnsi(path + QStringLiteral(": the list is locked by another program (") + LockError() +
                                  QStringLiteral(")"))};
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    QString LockError() const
    {
        switch (m_lock.error()) {
        case QLockFile::LockFailedError:
            return QStringLiteral("still held");
        case QLockFile::PermissionError:
            return QStringLiteral("no permission");
        default:
            return QStringLiteral("cannot be made");
        }
    }

    QLockFile m_lock;
};

void MakeFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw workflows::PendingStoreFailure{documents::ToAnsi(folder + QStringLiteral(": cannot create the folder"))};
    }
}

} // namespace

std::vector<workflows::PendingDelivery> PendingDeliveryFile::Load()
{
    if (!QFileInfo::exists(m_path)) {
        return {};
    }
    try {
        const ListLock lock(m_path);
        return Read();
    } catch (const workflows::PendingStoreFailure&) {
        // Locked for longer than a change takes: read it as the last change left it, which the atomic
        // rename keeps whole.
        return Read();
    }
}

std::vector<workflows::PendingDelivery> PendingDeliveryFile::Apply(const workflows::PendingChange& change)
{
    MakeFolder(m_path);
    const ListLock lock(m_path);
    std::vector<workflows::PendingDelivery> entries = workflows::ApplyPendingChange(Read(), change);
    Write(entries);
    return entries;
}

std::vector<workflows::PendingDelivery> PendingDeliveryFile::Read()
{
    QFile file(m_path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        MoveAside();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        root.value(QStringLiteral("version")).toInt() != FormatVersion ||
        !root.value(QStringLiteral("entries")).isArray()) {
        MoveAside();
    }
    std::vector<workflows::PendingDelivery> entries;
    for (const QJsonValue& value : root.value(QStringLiteral("entries")).toArray()) {
        std::optional<workflows::PendingDelivery> entry = FromJson(value);
        if (!entry) {
            MoveAside();
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// Keeps the unreadable file for whoever wants to look at it, under a name no later write uses.
void PendingDeliveryFile::MoveAside()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = m_path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(m_path, aside)) {
        // It could not be moved (a folder not writable, which keeps any write from replacing it too).
        aside = m_path;
    }
    throw workflows::PendingStoreUnreadable{documents::ToAnsi(QDir::toNativeSeparators(aside))};
}

void PendingDeliveryFile::Write(const std::vector<workflows::PendingDelivery>& entries)
{
    QJsonArray array;
    for (const workflows::PendingDelivery& entry : entries) {
        array.append(ToJson(entry));
    }
    const QJsonObject root{{QStringLiteral("version"), FormatVersion}, {QStringLiteral("entries"), array}};

    // QSaveFile writes a temporary file, syncs it to disk and renames it over the old one on commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw workflows::PendingStoreFailure{documents::ToAnsi(m_path + QStringLiteral(": ") + file.errorString())};
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // Every account of the desk's group writes the list; the setgid folder gives the file its group.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::WriteGroup);
    if (!file.commit()) {
        throw workflows::PendingStoreFailure{documents::ToAnsi(m_path + QStringLiteral(": ") + file.errorString())};
    }
}

} // namespace selvo::ui
