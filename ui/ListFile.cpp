#include "ListFile.h"

#include <cstdio>

#include <QGuiApplication>

#include "AnsiText.h"
#include "ConnectionSettings.h"
#include "ConnectionSetup.h"
#include "TavrinReserveGuestDM.h"

namespace selvo::ui {

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

PrivateFile::PrivateFile(const QString& fileName) : m_fileName(fileName), m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly)) {
        Fail(m_file.errorString());
    }
    // The temporary file becomes the file: its mode is the file's, whatever the umask or an earlier
    // file's mode was.
    if (!m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Fail(m_file.errorString());
    }
}

void PrivateFile::Fail(const QString& reason)
{
    if (m_file.isOpen()) {
        m_file.cancelWriting();
    }
    throw ListFileError(QStringLiteral("cannot write %1: %2").arg(m_fileName, reason));
}

std::string PrivateFile::WriterPath() const
{
    // The open temporary file itself, not a name beside it: whatever is written there goes, or goes
    // away, with it. The program already needs /proc for its own path.
    return "/proc/self/fd/" + std::to_string(m_file.handle());
}

void PrivateFile::Write(std::string_view bytes)
{
    if (m_file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        Fail(m_file.errorString());
    }
}

void PrivateFile::Commit()
{
    // A failed write (a full disk, a share gone) leaves the temporary file, which cancelling removes.
    if (m_file.error() != QFileDevice::NoError) {
        Fail(m_file.errorString());
    }
    if (!m_file.commit()) {
        throw ListFileError(QStringLiteral("cannot write %1: %2").arg(m_fileName, m_file.errorString()));
    }
}

bool IsCsvFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

bool IsXlsxFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

void ConnectAsTheDesk(data::TTavrinReserveGuestDM& dm, const std::function<std::filesystem::path()>& executablePath,
                      const Registry& registry)
{
    const ConnectionSettings settings =
        Guarded("the settings", [&] { return ReadConnectionSettings(executablePath(), registry); });
    dm.WorkMode = settings.WorkMode;
    data::TZConnection& connection = dm.ZConnection;
    ApplyConnectionSettings(settings, connection);
    Guarded("no connection to the database", [&] { connection.Connect(); });
}

int RunWithoutDisplay(const std::string& program, const std::function<void()>& work)
{
    qInstallMessageHandler(Quiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    const QGuiApplication application(argc, argv);
    try {
        work();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
        return 1;
    }
    return 0;
}

} // namespace selvo::ui
