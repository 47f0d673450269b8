#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace selvo::test {

// The text of a PDF as pdftotext (poppler-utils) reads it in layout mode: one entry per page, each the
// page's non-empty lines with runs of blanks folded into one.
inline QList<QStringList> PdfPages(const QString& file)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                  QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(120000) || pdftotext.exitCode() != 0) {
        qWarning("pdftotext failed on %s: %s", qPrintable(file), pdftotext.readAllStandardError().constData());
        return {};
    }
    QStringList pageTexts = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty()) {
        pageTexts.removeLast(); // after the last page's form feed
    }
    QList<QStringList> pages;
    for (const QString& text : pageTexts) {
        QStringList lines;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (const QString folded = line.simplified(); !folded.isEmpty()) {
                lines << folded;
            }
        }
        pages << lines;
    }
    return pages;
}

// The fonts pdffonts lists that are not embedded (their names), or the tool's failure.
inline QStringList FontsNotEmbedded(const QString& file)
{
    QProcess pdffonts;
    pdffonts.start(QStringLiteral("pdffonts"), {file});
    if (!pdffonts.waitForFinished(60000) || pdffonts.exitCode() != 0) {
        return {QStringLiteral("pdffonts failed")};
    }
    const QStringList lines = QString::fromUtf8(pdffonts.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList missing;
    // Two heading lines, then one line per font whose emb column (after name, type and encoding) says yes.
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        if (columns.size() < 7) {
            continue;
        }
        if (columns.at(columns.size() - 5) != QLatin1String("yes")) {
            missing << columns.first();
        }
    }
    if (lines.mid(2).join(QString()).trimmed().isEmpty()) {
        missing << QStringLiteral("no fonts at all");
    }
    return missing;
}

} // namespace selvo::test
