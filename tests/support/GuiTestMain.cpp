// GoogleTest's entry for tests of Qt's painting and files: they need a QGuiApplication (fonts, the PDF
// writer), on the offscreen platform unless the environment names another, so that neither the tests
// nor the listing of their names needs a display.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
