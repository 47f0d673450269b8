#pragma once

// Qt's strings and byte arrays as GoogleTest prints them in a failure: the text itself, and a list one
// quoted entry a line, whole, however long, instead of the bytes of the object.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << testing::PrintToString(text.toStdString());
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << testing::PrintToString(bytes.toStdString());
}

inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << "{";
    for (const QString& line : lines) {
        *out << "\n  " << testing::PrintToString(line.toStdString());
    }
    *out << (lines.isEmpty() ? "}" : "\n}");
}

template <typename Enum> void PrintTo(const QFlags<Enum>& flags, std::ostream* out)
{
    *out << "0x" << std::hex << flags.toInt() << std::dec;
}

namespace selvo::test {

// The name of a value-parameterised case: its row's own `Name`.
template <typename Row> std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.Name;
}

} // namespace selvo::test
