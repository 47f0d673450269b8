// The outstanding list's file: what it keeps of every entry, and what it does with a file it cannot
// understand.
#include <algorithm>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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
        const DeliveryState states[] = {DeliveryState::Refused,      DeliveryState::Unclear, DeliveryState::NoReply,
                                        DeliveryState::Unreachable,  DeliveryState::NotSent, DeliveryState::TicketGone,
                                        DeliveryState::LocalPortBusy};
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
        const std::vector<workflows::PendingDelivery> written = file.Apply({entries, {}});

        QCOMPARE(file.Load(), written);
        QCOMPARE(written.size(), entries.size());
        for (const workflows::PendingDelivery& entry : entries) {
            const auto found = std::find_if(written.begin(), written.end(), [&](const auto& w) {
                return w.Card == entry.Card && w.PointId == entry.PointId && w.State == entry.State;
            });
            QVERIFY(found != written.end());
            QCOMPARE(found->Point, entry.Point);
        }
        // A new entry comes after the ones stored, in the order the entries arose.
        QCOMPARE(written.front().Card.CardId, 21);
        QCOMPARE(written.front().Arisen, std::uint64_t{1});
        QCOMPARE(written.back().Arisen, std::uint64_t{written.size()});
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains(QString::fromUtf8("\"Garaža\"").toUtf8()));
        // The lock goes with the change; the list is the group's to write too.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("tavrin-selvo"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("pending-deliveries.json")});
        QCOMPARE(QFile::permissions(path) & (QFileDevice::WriteGroup | QFileDevice::ReadGroup),
                 QFileDevice::WriteGroup | QFileDevice::ReadGroup);
    }

    // Two programs of the desk (two accounts, or two copies of one) each hold the list as they read it
    // at start and record cards at the same time: every card of both is in the file afterwards, and
    // each program's list holds the other's entries after its own next change.
    void TwoProgramsRecordingAtOnceKeepEveryEntry()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pending-deliveries.json"));
        constexpr int CardsEach = 15;
        int started[2];
        QVERIFY(::pipe(started) == 0);
        std::vector<pid_t> children;
        for (int program = 0; program < 2; ++program) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(started[1]);
                PendingDeliveryFile file(path);
                workflows::PendingDeliveries list(file);
                list.Load();
                // Both have read the (empty) list before either records a card.
                char go = 0;
                const bool ready = ::read(started[0], &go, 1) == 1;
                for (int i = 0; ready && i < CardsEach; ++i) {
                    const int id = 100 * (program + 1) + i;
                    list.Record({id, workflows::CardList::Spare, "R" + std::to_string(id)},
                                {{"Izlaz", DeliveryState::NoReply, 2}});
                }
                ::_exit(ready && list.Notice().empty() && list.Entries().size() >= CardsEach ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(started[0]);
        const char go[2] = {'g', 'g'};
        QCOMPARE(::write(started[1], go, 2), ssize_t{2});
        ::close(started[1]);
        for (const pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }

        const std::vector<workflows::PendingDelivery> stored = PendingDeliveryFile(path).Load();
        QCOMPARE(stored.size(), std::size_t{2 * CardsEach});
        std::set<int> cards;
        std::set<std::uint64_t> arisen;
        for (const workflows::PendingDelivery& entry : stored) {
            cards.insert(entry.Card.CardId);
            arisen.insert(entry.Arisen);
        }
        QCOMPARE(cards.size(), std::size_t{2 * CardsEach});
        QCOMPARE(arisen.size(), stored.size());
    }

    // At start-up the desk's list takes in what this account's own file held before the desk had a
    // folder of its own, once: the account's file is moved aside, and the desk's own entries stay.
    void AnAccountsOwnListJoinsTheDesksOnceAtStartUp()
    {
        QTemporaryDir dir;
        const QString deskFolder = dir.filePath(QStringLiteral("desk"));
        const QString stateHome = dir.filePath(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(deskFolder));
        qputenv("SELVO_DESK_STATE_DIR", deskFolder.toLocal8Bit());
        qputenv("XDG_STATE_HOME", stateHome.toLocal8Bit());
        const QString deskPath = deskFolder + QStringLiteral("/pending-deliveries.json");
        const QString userPath = stateHome + QStringLiteral("/tavrin-selvo/pending-deliveries.json");
        QCOMPARE(PendingDeliveryFile::DefaultPath(), deskPath);

        const workflows::PendingCard nightCard{12, workflows::CardList::Spare, "R12"};
        const workflows::PendingCard dayCard{21, workflows::CardList::Guest, "G21"};
        PendingDeliveryFile(deskPath).Apply({{{nightCard, 1, "Ulaz", DeliveryState::NoReply, 1}}, {}});
        // The day porter's own list holds another card and another door of the night porter's card, and
        // an older word on the door the desk lists already, which keeps the desk's.
        PendingDeliveryFile(userPath).Apply({{{dayCard, 2, "Izlaz", DeliveryState::Refused, 1},
                                              {nightCard, 2, "Izlaz", DeliveryState::NotSent, 2},
                                              {nightCard, 1, "Ulaz", DeliveryState::Unreachable, 3}},
                                             {}});

        const std::unique_ptr<PendingDeliveryFile> desk = PendingDeliveryFile::ForThisDesk();
        QCOMPARE(desk->Path(), deskPath);
        workflows::PendingDeliveries list(*desk);
        list.Load();
        QCOMPARE(list.PendingText(), std::string("Na \xe8"
                                                 "ekanju: R12: Ulaz, Izlaz; G21: Izlaz"));
        QCOMPARE(list.EntriesOf(nightCard).front().State, DeliveryState::NoReply);
        QVERIFY(!QFile::exists(userPath));
        const QStringList aside = QDir(stateHome + QStringLiteral("/tavrin-selvo"))
                                      .entryList({QStringLiteral("pending-deliveries.json.merged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);

        // Once: a second start finds nothing more to take in.
        QCOMPARE(PendingDeliveryFile::ForThisDesk()->Load().size(), std::size_t{3});

        // Without the desk's folder (a build tree), the account's own place is used, as before.
        qputenv("SELVO_DESK_STATE_DIR", dir.filePath(QStringLiteral("none")).toLocal8Bit());
        QCOMPARE(PendingDeliveryFile::ForThisDesk()->Path(), userPath);
        qunsetenv("SELVO_DESK_STATE_DIR");
        qunsetenv("XDG_STATE_HOME");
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
