#pragma once

// The real program run as a timer or a script runs it: hard-linked into a folder beside its own Selvo.ini,
// without a display. The tests define SELVO_PROGRAM (the built program) and SELVO_TEST_WORK (a folder
// for their files).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Registry.h"
#include "StoredPassword.h"
#include "TestServer.h"

namespace selvo::test {

// How the program ended.
struct ProgramRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The program in a folder of its own (a hard link, so /proc/self/exe names this folder) with a Selvo.ini
// pointing at a database and port, and more keys of [Database] when given. A TLS server's certificates
// are beside it in tls/ (a link), so the settings can name them by relative paths.
class ProgramFolder final
{
public:
    ProgramFolder(const std::string& database, int port) : ProgramFolder(TestServer(), database, port, "") {}

    // `options` are the keys of [Options]: the tests' visits start on fixed days, out longer than a site's
    // hours, so the overdue marks are off unless a test turns them on.
    ProgramFolder(const ServerAddress& server, const std::string& database, int port, const std::string& databaseKeys,
                  const std::string& options = "GuestHours=0\r\n")
    {
        const QString program = Dir.filePath(QStringLiteral("Selvo"));
        if (::link(SELVO_PROGRAM, program.toLocal8Bit().constData()) != 0) {
            QFile::copy(QStringLiteral(SELVO_PROGRAM), program);
        }
        if (!server.Certificates.empty()) {
            QFile::link(QString::fromStdString(server.Certificates), Dir.filePath(QStringLiteral("tls")));
        }
        std::ofstream ini(Dir.filePath(QStringLiteral("Selvo.ini")).toStdString(), std::ios::binary);
        ini << "[Database]\r\nHostName=" << server.Host << "\r\nDatabaseName=" << database << "\r\nPort=" << port
            << "\r\nUsername=" << server.User << "\r\nPassword=" << StoredPassword(server.Password) << "\r\n"
            << databaseKeys << "[Options]\r\n"
            << options;
    }

    QString Program() const { return Dir.filePath(QStringLiteral("Selvo")); }

    // Runs `command` (the program, or a wrapper of it) without a display and with a platform that would
    // need one, were it used.
    static ProgramRun Start(const QString& command, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(command, arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        ProgramRun run;
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // Start() under umask 0, so that only the program's own care keeps the file it writes private.
    static ProgramRun StartUnderUmaskZero(const QString& program, const QStringList& arguments)
    {
        return Start(QStringLiteral("sh"),
                     QStringList({QStringLiteral("-c"), QStringLiteral("umask 0; exec \"$0\" \"$@\""), program}) +
                         arguments);
    }

    QTemporaryDir Dir{QStringLiteral(SELVO_TEST_WORK "/list-command-XXXXXX")};
};

// A command's run against the server that requires TLS: with the site's CA and the host checked the file
// is written; with a CA that did not sign the server's certificate, the library's reason is the one line.
struct TlsRow
{
    std::string Name;
    QString Ca;
    int ExitCode = 0;
    QString Err;

    friend void PrintTo(const TlsRow& row, std::ostream* out) { *out << row.Name; }
};

inline std::vector<TlsRow> TlsRows()
{
    return {{"TheSitesCa", QStringLiteral("tls/ca.pem"), 0, QString()},
            {"AForeignCa", QStringLiteral("tls/foreign-ca.pem"), 1,
             QStringLiteral("Selvo: no connection to the database: SQL Error: TLS/SSL error: "
                            "self-signed certificate in certificate chain\n")}};
}

// The registry of a machine whose main product's installation entry is not a text: a command run from a
// folder without Selvo.ini finds no settings there either.
class WrongTypeRegistry final : public Registry
{
public:
    RegistryString ReadLocalMachineString(std::string_view, std::string_view) const override
    {
        return {RegistryString::Status::WrongType, {}};
    }
};

// A loopback port on which nothing listens: a server that is down.
inline int DeadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace selvo::test
