/*
 * Copies stored connection settings into a TZConnection field by field, and turns failure texts
 * into one trimmed line that is written to standard error under the program's name.
 */
#include "ConnectionSetup.h"

#include <cstdio>

#include <QCoreApplication>

#include "AnsiText.h"

namespace selvo::ui {

void ApplyConnectionSettings(const ConnectionSettings& settings, data::TZConnection& connection)
{
    connection.HostName = settings.HostName;
    connection.Database = settings.DatabaseName;
    connection.Port = settings.Port;
    connection.User = settings.UserName;
    connection.Password = settings.Password;
    // The four TLS values are given in order: mode, CA, certificate, key.
    connection.Tls = {settings.SslMode, settings.SslCa, settings.SslCert, settings.SslKey};
}

QString OneLine(const char* text)
{
    QString line = FromAnsi(text);
    // Each CR and each LF becomes a space, so "a\r\nb" gives "a  b"; only the ends are trimmed.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

void ReportConnectionFailure(const char* reason)
{
    std::fprintf(stderr, "%s: no connection to the database: %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(),
                 OneLine(reason).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace selvo::ui
