// The look for other desks' changes at 10 000 spare and 10 000 guest cards:
//
//   change_probe_bench [runs]
//
// 1. One idle look (nothing changed: the probe only) against a full reading of both lists (what a look
//    that finds a change does, and what every look would cost without the probe), medians of `runs`;
//    goal <= 0.25x. The data module's own connection sends nothing during an idle look, and the probe
//    brings back one row.
// 2. With the window built: the time from another session's change (a committed UPDATE of a card's
//    holder, at a random moment of the interval) to the window's grid showing it, at the default
//    interval of 3 s; goal <= 5 s, the worst of the runs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef SELVO_BENCH_GUI
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QThread>

#include "MainForm.h"
#endif

#include "BenchSupport.h"
#include "CardState.h"
#include "Clock.h"
#include "RereadLists.h"
#include "ChangeProbe.h"
#include "TavrinReserveGuestDM.h"

namespace {

using namespace selvo::bench;
using selvo::data::TTavrinReserveGuestDM;

constexpr int CardsPerList = 10000;

#ifdef SELVO_BENCH_GUI
// The worst and the median time from a committed change to the window's grid showing it.
std::pair<double, double> ChangeToWindow(int argc, char** argv, TestDatabase& db, int runs)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const ProgramFolder folder(db);
    NoRegistry registry;
    TTavrinReserveGuestDM dm;
    selvo::ui::TMainForm form(dm, folder.ExecutablePath(), registry);
    form.ShowCentred();
    auto* grid = form.findChild<QTableView*>("SpareCardDBG");
    if (grid == nullptr || grid->model()->rowCount() != CardsPerList) {
        throw std::runtime_error("the window did not open with its spare cards");
    }
    std::mt19937 random(7);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Somewhere in the interval, as another desk's porter would act.
        QElapsedTimer wait;
        wait.start();
        const int pause = static_cast<int>(random() % 3000);
        while (wait.elapsed() < pause) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        // Card R0000(run+1) (row run+1, sorted by name) changes holder: lent to employee 1, or freed.
        const int row = run + 1;
        const QString before = grid->model()->index(row, 1).data().toString();
        db.Exec(std::string("UPDATE employeecard SET employeeid = ") + (before.isEmpty() ? "1" : "NULL") +
                " WHERE employeecardid = " + std::to_string(row + 1));
        QElapsedTimer shown;
        shown.start();
        while (grid->model()->index(row, 1).data().toString() == before) {
            if (shown.elapsed() > 20000) {
                throw std::runtime_error("the window never showed the change");
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        times.push_back(static_cast<double>(shown.nsecsElapsed()) / 1e6);
    }
    form.close();
    return {*std::max_element(times.begin(), times.end()), Median(times)};
}
#endif

} // namespace

int main(int argc, char** argv)
{
    ArmWatchdog(600);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    try {
        BenchServer server;
        TestDatabase db(server.Address(), "selvo_bench_changeprobe");
        AddEmployees(db, CardsPerList / 2);
        AddCards(db, CardsPerList, CardsPerList, [](int i) { return i % 2 == 0 ? i / 2 + 1 : 0; });
        InsertRows(db, "timerguest", "firstname, lastname, personalidentificator, startdatetime, employeecardid",
                   CardsPerList / 2, [](int i) {
                       return "('Gost" + std::to_string(i) + "','Posetilac" + std::to_string(i) +
                              "','0101990','2024-03-05 08:00:00'," + std::to_string(CardsPerList + 2 * i + 1) + ")";
                   });

        TTavrinReserveGuestDM dm;
        OpenCardLists(db, dm);
        selvo::workflows::ChangeProbe probe(dm, selvo::workflows::TheSystemClock());
        if (probe.Look() != selvo::workflows::ChangeProbe::Outcome::Reread) {
            throw std::runtime_error("the first look did not read the lists");
        }

        // What an idle look sends: nothing on the data module's connection, one statement elsewhere.
        SetGeneralLog(db, true);
        const unsigned long mainThread = dm.ZConnection.ThreadId();
        const std::size_t mainBefore = db.StatementsOf(mainThread).size();
        if (probe.Look() != selvo::workflows::ChangeProbe::Outcome::Unchanged) {
            throw std::runtime_error("an idle look found a change");
        }
        const std::size_t mainSent = db.StatementsOf(mainThread).size() - mainBefore;
        SetGeneralLog(db, false);

        std::vector<double> looks;
        std::vector<double> readings;
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            if (probe.Look() != selvo::workflows::ChangeProbe::Outcome::Unchanged) {
                throw std::runtime_error("an idle look found a change");
            }
            looks.push_back(MillisecondsSince(start));
            start = Clock::now();
            selvo::workflows::RereadLists(dm);
            readings.push_back(MillisecondsSince(start));
            // The reading above is the data module's own: the next look must not take it for a change
            // of someone else's, so the lists are looked at once untimed.
            probe.Look();
        }
        const double look = Median(looks);
        const double reading = Median(readings);
        // The probe's answer as the server gives it: one row of two short texts.
        const std::string answer = selvo::data::ProbeCardLists(dm.ZConnection);

        Result idle;
        idle.Name = "idle look, 10 000 + 10 000 cards";
        idle.Measured = Format("%.2f ms", look);
        idle.Baseline = Format("%.2f ms (both lists read)", reading);
        idle.Ratio = look / reading;
        idle.Goal = "<= 0.25x";
        idle.Met = idle.Ratio <= 0.25 && mainSent == 0;
        idle.Peak = MiBText(PeakKilobytes());
        idle.Note = "median of " + std::to_string(runs) + "; the lists' connection sent " + std::to_string(mainSent) +
                    " statements, the probe 1 row of " + std::to_string(answer.size()) + " bytes (" + answer + ")";
        Report(idle);

#ifdef SELVO_BENCH_GUI
        const int changes = std::max(5, runs / 2);
        const auto [worst, median] = ChangeToWindow(argc, argv, db, changes);
        Result shown;
        shown.Name = "another session's change to the window, default 3 s";
        shown.Measured = Format("%.0f ms worst", worst);
        shown.Baseline = "3000 ms (the interval)";
        shown.Ratio = worst / 3000.0;
        shown.Goal = "<= 5000 ms";
        shown.Met = worst <= 5000.0;
        shown.Peak = MiBText(PeakKilobytes());
        shown.Note = Format("median %.0f ms", median) + " of " + std::to_string(changes) +
                     " changes at random moments of the interval";
        Report(shown);
#endif
    } catch (const std::exception& error) {
        std::fprintf(stderr, "change_probe_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
