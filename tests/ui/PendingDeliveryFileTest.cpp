// The outstanding list's file: what it keeps of every entry, and what it does with a file it cannot
// understand.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "PendingDeliveryFile.h"

using namespace selvo;
using namespace selvo::ui;
using selvo::device::DeliveryState;

class PendingDeliveryFileTest final : public QObject
{
    Q_OBJECT

private slots:
    // Every state an entry can have, both lists, and names in Windows-1250 (0x9E z with caron, 0x8A
    // S with caron) come back as they went in; the file itself is UTF-8 JSON.
    void EntriesComeBackAsTheyWereWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tavrin-selvo/pending-deliveries.json"));
        PendingDeliveryFile file(path);
        QVERIFY(file.Load().empty()); // no file yet: an empty list

        std::vector<workflows::PendingDelivery> entries;
        const DeliveryState states[] = {DeliveryState::Refused, DeliveryState::Unclear, DeliveryState::NoReply,
                                        DeliveryState::Unreachable, DeliveryState::NotSent};
        std::uint64_t arisen = 7;
        for (const DeliveryState state : states) {
            entries.push_back({{11, workflows::CardList::Spare, "REZ-01"},
                               3,
                               "Gara\x9e"
                               "a",
                               state,
                               arisen++});
        }
        entries.push_back({{21, workflows::CardList::Guest,
                            "\x8A"
                            "EF-1"},
                           4000000000LL,
                           "Kapija",
                           DeliveryState::NoReply,
                           1});
        file.Save(entries);

        QCOMPARE(file.Load(), entries);
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains(QString::fromUtf8("\"Garaža\"").toUtf8()));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("tavrin-selvo"))).entryList(QDir::Files).size(), 1);
    }

    // A file that is not a list this program wrote is renamed aside, never read as a shorter list.
    void UnreadableFilesAreMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
        QTest::newRow("cut off") << QByteArray(R"({"version": 1, "entries": [{"cardId": 11)");
        QTest::newRow("another version") << QByteArray(R"({"version": 2, "entries": []})");
        QTest::newRow("no entries") << QByteArray(R"({"version": 1})");
        QTest::newRow("unknown state") << QByteArray(
            R"({"version": 1, "entries": [{"cardId": 11, "list": "spare", "card": "R1", )"
            R"("pointId": 1, "point": "Ulaz", "state": "lost", "arisen": 1}]})");
        QTest::newRow("missing point") << QByteArray(
            R"({"version": 1, "entries": [{"cardId": 11, "list": "spare", "card": "R1", )"
            R"("point": "Ulaz", "state": "no-reply", "arisen": 1}]})");
        QTest::newRow("unknown list") << QByteArray(
            R"({"version": 1, "entries": [{"cardId": 11, "list": "other", "card": "R1", )"
            R"("pointId": 1, "point": "Ulaz", "state": "no-reply", "arisen": 1}]})");
    }
    void UnreadableFilesAreMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pending-deliveries.json"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(content);
        written.close();

        std::string movedTo;
        try {
            PendingDeliveryFile(path).Load();
        } catch (const workflows::PendingStoreUnreadable& unreadable) {
            movedTo = unreadable.MovedTo;
        }

        QVERIFY(!QFile::exists(path));
        const QString aside = QString::fromStdString(movedTo);
        QVERIFY2(aside.startsWith(path + QStringLiteral(".unreadable-")), movedTo.c_str());
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }
};

QTEST_GUILESS_MAIN(PendingDeliveryFileTest)

#include "PendingDeliveryFileTest.moc"
