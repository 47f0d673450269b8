/*
 * Gives the program its title from the executable's file name and shapes a failure's text before
 * it is shown. The error report and the plain message both go through the same one-button message
 * box. The application object catches any exception that escapes Qt's event dispatch and shows it
 * in the error report. A connection failure goes instead to standard error, as one line.
 */
#include "ErrorReport.h"

#include <cstdio>
#include <exception>

#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include "AnsiText.h"

namespace selvo::ui {

std::string ErrorReportText(std::string text)
{
    // The cast keeps bytes above 127 from comparing as negative chars. For example, "Timeout" ends
    // in 't' and gains a dot, while "Done!" ends in '!', which is below '.', and stays as it is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text.push_back('.');
    }
    return text;
}

QString ApplicationTitle(const QString& executableFileName)
{
    // section() keeps what comes before the first dot, and a name without a dot stays whole, so
    // "desk" gives "Desk".
    QString name = executableFileName.section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

void ReportConnectionFailure(const char* reason)
{
    std::fprintf(stderr, "%s: no connection to the database: %s\n",
                 QCoreApplication::applicationName().toLocal8Bit().constData(),
                 documents::OneLine(reason).toLocal8Bit().constData());
    std::fflush(stderr);
}

namespace {

void ShowBox(QMessageBox::Icon icon, const std::string& text)
{
    QMessageBox box(icon, QApplication::applicationName(), documents::FromAnsi(text), QMessageBox::Ok);
    // Enter and Esc both press the one button.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setIcon(QIcon()); // some styles decorate standard buttons; ours are plain
    box.exec();
}

} // namespace

void ShowErrorReport(const std::string& failureText)
{
    ShowBox(QMessageBox::Critical, ErrorReportText(failureText));
}

void ShowPlainMessage(const std::string& text)
{
    ShowBox(QMessageBox::NoIcon, text);
}

SelvoApplication::SelvoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(ApplicationTitle(QFileInfo(applicationFilePath()).fileName()));
}

bool SelvoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ShowErrorReport(failure.what());
    } catch (...) {
        ShowErrorReport("Unknown error");
    }
    // Reached only after a report has been shown: the event counts as not handled, and dispatch
    // goes on.
    return false;
}

} // namespace selvo::ui
