// The visit log over 1 000 000 visits: a last-name search of all dates as the dialog's grid reads it
// (the newest 10 000 and the total, in this process), against the mariadb command-line client running the
// same statement; and `Selvo --visits FROM TO FILE.csv` of every visit as a whole process (exec, settings,
// connection, the rows streamed into the file, renamed), against the client's --batch output of the same
// rows into a file, also as a whole process; and the same with FILE.xlsx, against that run's CSV.
//
//   visit_log_bench [runs]
//
// The program runs from a folder of its own beside a Selvo.ini that points at the bench database.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "TavrinReserveGuestDM.h"
#include "VisitLog.h"

namespace {

using namespace selvo::bench;

constexpr int Count = 1000000;

// Twenty last names (Windows-1250), so a search for one finds a twentieth of the visits.
constexpr const char* LastNames = "'Petrovi\xE6','Jovanovi\xE6','Nikoli\xE6','Markovi\xE6','\x8A"
                                  "ari\xE6',"
                                  "'Ili\xE6','\xC8oli\xE6','Stojanovi\xE6','Pavlovi\xE6','\x8Eivkovi\xE6',"
                                  "'Popovi\xE6','\xD0or\xF0"
                                  "evi\xE6','Mitrovi\xE6','Lazi\xE6','Kosti\xE6','Todorovi\xE6',"
                                  "'Milo\x9A"
                                  "evi\xE6','Ran\xF0"
                                  "elovi\xE6','Vasi\xE6','Obradovi\xE6'";

} // namespace

int main(int argc, char** argv)
{
    ArmWatchdog(1800);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        BenchServer server;
        TestDatabase db(server.Address(), "selvo_bench_visits");
        SetGeneralLog(db, false);
        // Five years of visits, one every three minutes, an hour each; every thousandth still open.
        db.Exec(std::string("INSERT INTO timerguest (firstname, lastname, personalidentificator, regcode, "
                            "startdatetime, enddatetime, description) SELECT CONCAT('Gost', seq), ELT(1 + seq % 20, ") +
                LastNames +
                "), LPAD(seq, 13, '0'), CONCAT('LK ', seq), '2021-01-01 00:00:00' + INTERVAL seq * 3 MINUTE, "
                "IF(seq % 1000 = 0, NULL, '2021-01-01 01:00:00' + INTERVAL seq * 3 MINUTE), "
                "CONCAT('Sastanak kod direktora, sprat ', seq % 9) FROM seq_1_to_" +
                std::to_string(Count));

        selvo::data::TTavrinReserveGuestDM dm;
        db.Configure(dm.ZConnection);
        dm.ZConnection.Connect();
        const selvo::workflows::VisitLogQuery all{{2000, 1, 1}, {2099, 12, 31}, {}};
        selvo::workflows::VisitLogQuery search = all;
        search.Search = "petrovi";
        const std::string searchSql = selvo::workflows::VisitLogSql(dm.ZConnection, search, 10000);
        const std::string everySql = selvo::workflows::VisitLogSql(dm.ZConnection, all, std::nullopt);

        // ---- The search of the grid ----
        ReadVisitLog(dm.ZConnection, search); // warm: the server's caches
        RunClient(server.Address(), db.Name(), {searchSql});
        std::vector<double> grid;
        std::vector<double> gridClient;
        std::int64_t found = 0;
        for (int run = 0; run < runs; ++run) {
            const Clock::time_point start = Clock::now();
            found = ReadVisitLog(dm.ZConnection, search).Total;
            grid.push_back(MillisecondsSince(start));
            gridClient.push_back(RunClient(server.Address(), db.Name(), {searchSql}).Milliseconds);
        }
        const double gridMs = Median(grid);
        const double gridClientMs = Median(gridClient);
        std::printf("runs: %d\n", runs);
        std::printf("grid search, %jd found:          %9.1f ms median\n", static_cast<std::intmax_t>(found), gridMs);
        std::printf("mariadb client, same statement: %9.1f ms median\n", gridClientMs);
        Result searchResult;
        searchResult.Name =
            "visit log: last-name search over 1 000 000 visits, all dates (grid: newest 10 000 + total)";
        searchResult.Measured = Format("%.1f ms", gridMs);
        searchResult.Baseline = Format("%.1f ms", gridClientMs) + " (mariadb client, same statement)";
        searchResult.Ratio = gridMs / gridClientMs;
        searchResult.Goal = "<= 1.3x";
        searchResult.Met = searchResult.Ratio <= 1.3;
        searchResult.Peak = Format("%.1f MiB", static_cast<double>(PeakKilobytes()) / 1024.0) + " (this process)";
        searchResult.Note = "ReadVisitLog in this process vs the client process; " + std::to_string(found) +
                            " visits found; median of " + std::to_string(runs) + " runs alternating";
        Report(searchResult);

        // ---- Every visit into a CSV file ----
        ProgramFolder folder(db);
        const std::string program = folder.ExecutablePath();
        if (::link(SELVO_PROGRAM, program.c_str()) != 0) {
            std::filesystem::copy_file(SELVO_PROGRAM, program);
        }
        const std::string dir = MakeTempDir("selvo-bench-visits");
        const std::string csv = dir + "/posete.csv";
        const std::string xlsx = dir + "/posete.xlsx";
        const std::string batch = dir + "/posete.tsv";
        const ServerAddress& address = server.Address();
        const std::vector<std::string> visitsCommand = {program, "--visits", "2000-01-01", "2099-12-31", csv};
        const std::vector<std::string> workbookCommand = {program, "--visits", "2000-01-01", "2099-12-31", xlsx};
        const std::vector<std::string> clientCommand = {
            "sh",
            "-c",
            "exec mariadb --no-defaults --batch -h\"$1\" -P\"$2\" -u\"$3\" -p\"$4\" "
            "--default-character-set=latin1 \"$5\" -e \"$6\" >\"$7\"",
            "sh",
            address.Host,
            std::to_string(address.Port),
            address.User,
            address.Password,
            db.Name(),
            everySql,
            batch};
        RunProcess(visitsCommand, true); // warm
        RunProcess(workbookCommand, true);
        std::vector<double> file;
        std::vector<double> fileClient;
        std::vector<double> workbook;
        long filePeak = 0;
        long clientPeak = 0;
        long workbookPeak = 0;
        for (int run = 0; run < runs; ++run) {
            const ClientRun ours = RunProcess(visitsCommand, true);
            file.push_back(ours.Milliseconds);
            filePeak = std::max(filePeak, ours.PeakKilobytes);
            const ClientRun theirs = RunProcess(clientCommand, true);
            fileClient.push_back(theirs.Milliseconds);
            clientPeak = std::max(clientPeak, theirs.PeakKilobytes);
            const ClientRun book = RunProcess(workbookCommand, true);
            workbook.push_back(book.Milliseconds);
            workbookPeak = std::max(workbookPeak, book.PeakKilobytes);
        }
        SetGeneralLog(db, true);
        const auto csvBytes = std::filesystem::file_size(csv);
        const auto batchBytes = std::filesystem::file_size(batch);
        const auto xlsxBytes = std::filesystem::file_size(xlsx);
        const double fileMs = Median(file);
        const double fileClientMs = Median(fileClient);
        std::printf("Selvo --visits to CSV, whole process: %9.1f ms median (peak %ld kB, %ju bytes)\n", fileMs,
                    filePeak, static_cast<std::uintmax_t>(csvBytes));
        std::printf("mariadb --batch to a file, process:   %9.1f ms median (peak %ld kB, %ju bytes)\n", fileClientMs,
                    clientPeak, static_cast<std::uintmax_t>(batchBytes));
        const double workbookMs = Median(workbook);
        std::printf("Selvo --visits to .xlsx, whole process: %9.1f ms median (peak %ld kB, %ju bytes)\n", workbookMs,
                    workbookPeak, static_cast<std::uintmax_t>(xlsxBytes));
        std::filesystem::remove_all(dir);

        Result fileResult;
        fileResult.Name = "visit log CSV, 1 000 000 visits, Selvo --visits whole process";
        fileResult.Measured = Format("%.1f ms", fileMs);
        fileResult.Baseline = Format("%.1f ms", fileClientMs) + " (mariadb --batch, same rows into a file)";
        fileResult.Ratio = fileMs / fileClientMs;
        fileResult.Goal = "<= 2x, <= 100 MiB";
        const double peakMiB = static_cast<double>(filePeak) / 1024.0;
        fileResult.Met = fileResult.Ratio <= 2.0 && peakMiB <= 100.0;
        fileResult.Peak = Format("%.1f MiB", peakMiB) + " (client " + Format("%.1f MiB", clientPeak / 1024.0) + ")";
        fileResult.Note = "exec to exit, offscreen Qt, rows streamed; " + std::to_string(csvBytes >> 20) +
                          " MiB of CSV; median of " + std::to_string(runs) + " runs alternating with the client";
        Report(fileResult);

        Result workbookResult;
        workbookResult.Name = "visit log .xlsx, 1 000 000 visits, Selvo --visits whole process";
        workbookResult.Measured = Format("%.1f ms", workbookMs);
        workbookResult.Baseline = Format("%.1f ms", fileMs) + " (the same run's CSV, Selvo --visits)";
        workbookResult.Ratio = workbookMs / fileMs;
        workbookResult.Goal = "<= 3x, <= 100 MiB";
        const double workbookMiB = static_cast<double>(workbookPeak) / 1024.0;
        workbookResult.Met = workbookResult.Ratio <= 3.0 && workbookMiB <= 100.0;
        workbookResult.Peak = Format("%.1f MiB", workbookMiB);
        workbookResult.Note = "exec to exit, rows streamed through libxlsxwriter's constant-memory mode; " +
                              std::to_string(xlsxBytes >> 20) + " MiB of .xlsx; median of " + std::to_string(runs) +
                              " runs alternating with the CSV";
        Report(workbookResult);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "visit_log_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
