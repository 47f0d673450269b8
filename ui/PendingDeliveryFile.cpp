#include "PendingDeliveryFile.h"

#include <array>
#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "AnsiText.h"

namespace selvo::ui {

namespace {

constexpr int FormatVersion = 1;

using device::DeliveryState;

// The states an entry can have, by the names the file gives them.
constexpr std::array<std::pair<DeliveryState, const char*>, 5> StateNames{{
    {DeliveryState::Refused, "refused"},
    {DeliveryState::Unclear, "unclear"},
    {DeliveryState::NoReply, "no-reply"},
    {DeliveryState::Unreachable, "unreachable"},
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
        {QStringLiteral("card"), FromAnsi(entry.Card.Card)},
        {QStringLiteral("pointId"), static_cast<qint64>(entry.PointId)},
        {QStringLiteral("point"), FromAnsi(entry.Point)},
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
    entry.Card.Card = ToAnsi(card.toString());
    entry.PointId = pointId.toInteger();
    entry.Point = ToAnsi(point.toString());
    entry.State = *state;
    entry.Arisen = static_cast<std::uint64_t>(arisen.toInteger());
    return entry;
}

} // namespace

PendingDeliveryFile::PendingDeliveryFile(QString path) : m_path(std::move(path)) {}

QString PendingDeliveryFile::DefaultPath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || QDir::isRelativePath(stateHome)) {
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return stateHome + QStringLiteral("/tavrin-selvo/pending-deliveries.json");
}

std::vector<workflows::PendingDelivery> PendingDeliveryFile::Load()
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
    throw workflows::PendingStoreUnreadable{ToAnsi(QDir::toNativeSeparators(aside))};
}

void PendingDeliveryFile::Save(const std::vector<workflows::PendingDelivery>& entries)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw workflows::PendingStoreFailure{ToAnsi(folder + QStringLiteral(": cannot create the folder"))};
    }
    QJsonArray array;
    for (const workflows::PendingDelivery& entry : entries) {
        array.append(ToJson(entry));
    }
    const QJsonObject root{{QStringLiteral("version"), FormatVersion}, {QStringLiteral("entries"), array}};

    // QSaveFile writes a temporary file, syncs it to disk and renames it over the old one on commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw workflows::PendingStoreFailure{ToAnsi(m_path + QStringLiteral(": ") + file.errorString())};
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        throw workflows::PendingStoreFailure{ToAnsi(m_path + QStringLiteral(": ") + file.errorString())};
    }
}

} // namespace selvo::ui
