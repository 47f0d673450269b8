// The crossing between the database's Windows-1250 bytes and Qt's strings.
#include <iconv.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "AnsiText.h"
#include "QtTestOutput.h"

namespace selvo::documents {
namespace {

// Every assigned byte of Windows-1250 maps as the C library's own converter maps it, and back.
TEST(AnsiText, AgreesWithIconvOnEveryByte)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP1250");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    const std::unique_ptr<void, int (*)(iconv_t)> closed(cd, iconv_close);
    int assigned = 0;
    for (int b = 1; b < 256; ++b) {
        char in = static_cast<char>(b);
        char16_t out = 0;
        char* inp = &in;
        size_t inLeft = 1;
        char* outp = reinterpret_cast<char*>(&out);
        size_t outLeft = sizeof out;
        const std::string bytes(1, in);
        const QString mine = FromAnsi(bytes);
        ASSERT_EQ(mine.size(), 1) << "byte " << b;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
            // Unassigned in the code page: the C1 control of the same number.
            ASSERT_EQ(mine.at(0).unicode(), char16_t(b)) << "byte " << b;
        } else {
            ++assigned;
            ASSERT_EQ(mine.at(0).unicode(), out) << "byte " << b;
        }
        ASSERT_EQ(ToAnsi(mine), bytes) << "byte " << b;
    }
    ASSERT_GE(assigned, 250);
}

TEST(AnsiText, CarriesSerbianLettersAndMarksTheRest)
{
    const QString name = QString::fromUtf8("Đorđević Šćepan čŽ");
    const std::string bytes = ToAnsi(name);
    ASSERT_EQ(QByteArray::fromStdString(bytes), QByteArray("\xD0or\xF0"
                                                           "evi\xE6 \x8A\xE6"
                                                           "epan \xE8\x8E"));
    ASSERT_EQ(FromAnsi(bytes), name);
    ASSERT_EQ(QByteArray::fromStdString(ToAnsi(QString::fromUtf8("a€b😀c中"))), QByteArray("a\x80"
                                                                                          "b?c?"));
}

} // namespace
} // namespace selvo::documents
