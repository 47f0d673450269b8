#include "RosterFile.h"

#include <cstdio>
#include <exception>

#include <QGuiApplication>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSysInfo>

#include "Clock.h"
#include "ConnectionSettings.h"
#include "ConnectionSetup.h"
#include "ExecutablePath.h"
#include "RosterDocument.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::ui {

namespace {

// Runs a step; its failure becomes a RosterFileError that says which step failed.
template <typename Step> auto Guarded(const char* what, Step&& step)
{
    try {
        return step();
    } catch (const RosterFileError&) {
        throw;
    } catch (const std::exception& failure) {
        throw RosterFileError(QString::fromLatin1(what) + QStringLiteral(": ") + OneLine(failure.what()));
    }
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void WriteRosterPdf(const workflows::Roster& roster, const QString& hostName, const QString& fileName)
{
    QSaveFile file(fileName);
    const auto failed = [&fileName](const QString& reason) {
        return RosterFileError(QStringLiteral("cannot write %1: %2").arg(fileName, reason));
    };
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed(file.errorString());
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Lica na lokaciji"));
        writer.setCreator(QStringLiteral("Tavrin Selvo"));
        SetRosterPage(writer);
        PaintRoster(roster, hostName, writer);
    }
    // A failed write (a full disk, a share gone) leaves the temporary file, which cancelling removes.
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw failed(reason);
    }
    if (!file.commit()) {
        throw failed(file.errorString());
    }
}

void WriteRosterFile(const std::function<std::filesystem::path()>& executablePath, const Registry& registry,
                     const QString& fileName)
{
    const ConnectionSettings settings =
        Guarded("the settings", [&] { return ReadConnectionSettings(executablePath(), registry); });
    data::TTavrinReserveGuestDM dm;
    dm.WorkMode = settings.WorkMode;
    data::TZConnection& connection = dm.ZConnection;
    ApplyConnectionSettings(settings, connection);
    Guarded("no connection to the database", [&] { connection.Connect(); });
    const workflows::Roster roster =
        Guarded("reading the roster", [&] { return workflows::ReadRoster(dm, workflows::TheSystemClock()); });
    WriteRosterPdf(roster, QSysInfo::machineHostName(), fileName);
}

int RosterCommandMain(const std::string& program, const std::string& fileName, const Registry& registry)
{
    qInstallMessageHandler(Quiet);
    // A roster needs no screen: a timer runs it without one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    const QGuiApplication application(argc, argv);
    try {
        WriteRosterFile([] { return ExecutablePath(); }, registry, QString::fromLocal8Bit(fileName));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
        return 1;
    }
    return 0;
}

} // namespace selvo::ui
