// The roster from the command line, `Selvo --roster FILE.pdf`, for 10 000 open visits and 10 000 lent
// spare cards, as a whole process (exec, settings, connection, both statements, 20 000 rows laid out on
// A4 pages, the PDF written and renamed), against the mariadb command-line client fetching the same rows
// as text into /dev/null, also as a whole process.
//
//   roster_bench [runs]
//
// The program runs from a folder of its own beside a Selvo.ini that points at the bench database (a
// hard link, so that it finds its settings there). Also printed: the pages and the file's size.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Roster.h"

namespace {

using namespace selvo::bench;

constexpr int Count = 10000;

} // namespace

int main(int argc, char** argv)
{
    ArmWatchdog(600);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        BenchServer server;
        TestDatabase db(server.Address(), "selvo_bench_roster");
        // Every spare card lent to an employee of its own, every guest card with one open visit.
        AddEmployees(db, Count);
        AddCards(db, Count, Count, [](int i) { return i + 1; });
        InsertRows(db, "timerguest",
                   "firstname, lastname, personalidentificator, regcode, startdatetime, description, employeecardid",
                   Count, [](int i) {
                       const std::string n = std::to_string(i);
                       std::string row = "(";
                       row += "'Gost" + n + "','Posetilac" + n + "','0101990','LK" + n +
                              "','2024-03-05 08:00:00','Sastanak kod direktora " + n + "'," +
                              std::to_string(Count + i + 1) + ")";
                       return row;
                   });
        SetGeneralLog(db, false);

        ProgramFolder folder(db);
        const std::string program = folder.ExecutablePath();
        if (::link(SELVO_PROGRAM, program.c_str()) != 0) {
            std::filesystem::copy_file(SELVO_PROGRAM, program);
        }
        const std::string output = MakeTempDir("selvo-bench-roster") + "/lica.pdf";
        const std::vector<std::string> statements = {std::string(selvo::workflows::RosterGuestsSql),
                                                     std::string(selvo::workflows::RosterEmployeesSql)};

        // Warm: the server's caches, the page cache of the libraries and fonts.
        RunProcess({program, "--roster", output}, true);
        RunClient(server.Address(), db.Name(), statements);

        ProcessRuns roster;
        ProcessRuns client;
        for (int run = 0; run < runs; ++run) {
            // Alternating, so that both see the same load.
            roster.Run({program, "--roster", output});
            client.Keep(RunClient(server.Address(), db.Name(), statements));
        }
        SetGeneralLog(db, true);

        const auto bytes = std::filesystem::file_size(output);
        const double rosterMs = roster.MedianMs();
        const double clientMs = client.MedianMs();
        std::printf("runs: %d\n", runs);
        std::printf("Selvo --roster, whole process:            %8.1f ms median (peak %ld kB)\n", rosterMs,
                    roster.PeakKilobytes);
        std::printf("mariadb client, both statements, process: %8.1f ms median (peak %ld kB)\n", clientMs,
                    client.PeakKilobytes);
        std::printf("PDF: %ju bytes\n", static_cast<std::uintmax_t>(bytes));
        std::filesystem::remove_all(std::filesystem::path(output).parent_path());

        Result result;
        result.Name = "roster PDF, 10 000 open visits + 10 000 lent spare cards, Selvo --roster whole process";
        result.Measured = Format("%.1f ms", rosterMs);
        result.Baseline = Format("%.1f ms", clientMs) + " (mariadb client, same rows as text)";
        result.Ratio = rosterMs / clientMs;
        result.Goal = "<= 10x, <= 150 MiB";
        result.Met = result.Ratio <= 10.0 && roster.PeakMiB() <= 150.0;
        result.Peak = MiBText(roster.PeakKilobytes) + " (client " + MiBText(client.PeakKilobytes) + ")";
        result.Note = "exec to exit, offscreen Qt, " + std::to_string(bytes / 1024) + " KiB of PDF; median of " +
                      std::to_string(runs) + " runs alternating with the client";
        Report(result);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "roster_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
