/*
 * Converts between Windows-1250 byte strings and QString one character at a time, mapping each
 * byte through the code page table and each UTF-16 unit back, with '?' for anything the code page
 * lacks.
 */
#include "AnsiText.h"

#include "Windows1250.h"

namespace selvo::documents {

QString FromAnsi(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        text.append(QChar(data::FromWindows1250(c)));
    }
    return text;
}

std::string ToAnsi(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the code page, one '?'
            bytes.push_back('?');
            continue;
        }
        bytes.push_back(data::Windows1250Byte(c.unicode()).value_or('?'));
    }
    return bytes;
}

QString OneLine(const char* text)
{
    QString line = FromAnsi(text);
    // Carriage returns and line feeds become spaces before trimming, so a multi-line failure reads
    // as one line.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

} // namespace selvo::documents
