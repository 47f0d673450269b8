#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace selvo::test {

// An .xlsx workbook as openpyxl reads it (tests/workflows/read-xlsx, SELVO_READ_XLSX): for each sheet the
// line "sheet NAME freeze=CELL filter=RANGE", then one line per row, its cells joined by '|': "s:" and the
// text, "d:" and the date-time "@" its number format, "n:" a number, "f:" a formula, "" no value; "*" first
// when bold. Empty when the reader fails.
inline QStringList XlsxLines(const QString& file)
{
    QProcess python;
    python.start(QStringLiteral(SELVO_READ_XLSX), {file});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning("read-xlsx failed on %s: %s", qPrintable(file), python.readAllStandardError().constData());
        return {};
    }
    const auto unhex = [](const QString& hex) { return QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())); };
    QStringList lines;
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.isEmpty()) {
            continue;
        }
        QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("sheet")) {
            words[1] = unhex(words[1]);
            lines << words.join(QLatin1Char(' '));
            continue;
        }
        for (QString& cell : words) {
            const qsizetype colon = cell.indexOf(QLatin1Char(':'));
            const qsizetype at = cell.indexOf(QLatin1Char('@'));
            if (cell == QLatin1String("-")) {
                cell.clear();
            } else if (at > 0) {
                cell = cell.left(at + 1) + unhex(cell.mid(at + 1));
            } else if (colon > 0 && (cell[colon - 1] == QLatin1Char('s') || cell[colon - 1] == QLatin1Char('f'))) {
                cell = cell.left(colon + 1) + unhex(cell.mid(colon + 1));
            }
        }
        lines << words.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace selvo::test
