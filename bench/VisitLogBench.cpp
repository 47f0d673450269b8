// The visit log over 1 000 000 visits: a last-name search of all dates as the dialog's grid reads it
// (the newest 10 000 and the total, in this process), against the mariadb command-line client running the
// same statement; and `Selvo --visits FROM TO FILE.csv` of every visit as a whole process (exec, settings,
// connection, the rows streamed into the file, renamed), against the client's --batch output of the same
// rows into a file, also as a whole process; and the same with FILE.xlsx, against that run's CSV. Then a
// PDF of every visit from the dialog's own path, as a whole process of its own: the dialog searched for
// all dates (the grid's newest 10 000), its Print, the preview of the grid's visits, and the preview's
// print to a file, streamed page by page with the bar; against `Selvo --visits FROM TO FILE.pdf`, which
// streams the same pages without a window.
//
//   visit_log_bench [runs] [pdf]       pdf: only the PDF row (the rows are loaded all the same)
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

#include <QApplication>
#include <QDateEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include "BenchSupport.h"
#include "TavrinReserveGuestDM.h"
#include "VisitLog.h"
#include "VisitLogDialog.h"
#include "VisitXlsx.h"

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

// The child process of the PDF row: the visit log dialog on the bench database, searched for all dates, and
// its Print answered as the porter answers it for "Print to File (PDF)". Returns the exit status.
// Its arguments: --dialog-pdf HOST PORT USER PASSWORD DATABASE FILE.
int DialogPdf(int argc, char** argv)
{
    const std::string file = argv[7];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    selvo::data::TTavrinReserveGuestDM dm;
    dm.ZConnection.HostName = argv[2];
    dm.ZConnection.Port = std::atoi(argv[3]);
    dm.ZConnection.User = argv[4];
    dm.ZConnection.Password = argv[5];
    dm.ZConnection.Database = argv[6];
    dm.ZConnection.Connect();
    selvo::ui::VisitLogDialog dialog(dm, nullptr);
    dialog.findChild<QDateEdit*>(QStringLiteral("FromEdit"))->setDate(QDate(2000, 1, 1));
    dialog.findChild<QDateEdit*>(QStringLiteral("ToEdit"))->setDate(QDate(2099, 12, 31));
    dialog.Search();
    dialog.show();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&file] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (preview != nullptr && preview->isVisible()) {
            preview->printer()->setOutputFileName(QString::fromStdString(file));
            preview->findChild<QPrintPreviewWidget*>()->print();
            preview->accept();
        }
    });
    answer.start(20);
    dialog.findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
    return std::filesystem::exists(file) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ArmWatchdog(1800);
    if (argc == 8 && std::string(argv[1]) == "--dialog-pdf") {
        return DialogPdf(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool onlyPdf = argc > 2 && std::string(argv[2]) == "pdf";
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
        if (!onlyPdf) {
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
            std::printf("grid search, %jd found:          %9.1f ms median\n", static_cast<std::intmax_t>(found),
                        gridMs);
            std::printf("mariadb client, same statement: %9.1f ms median\n", gridClientMs);
            Result searchResult;
            searchResult.Name =
                "visit log: last-name search over 1 000 000 visits, all dates (grid: newest 10 000 + total)";
            searchResult.Measured = Format("%.1f ms", gridMs);
            searchResult.Baseline = Format("%.1f ms", gridClientMs) + " (mariadb client, same statement)";
            searchResult.Ratio = gridMs / gridClientMs;
            searchResult.Goal = "<= 1.3x";
            searchResult.Met = searchResult.Ratio <= 1.3;
            searchResult.Peak = MiBText(PeakKilobytes()) + " (this process)";
            searchResult.Note = "ReadVisitLog in this process vs the client process; " + std::to_string(found) +
                                " visits found; median of " + std::to_string(runs) + " runs alternating";
            Report(searchResult);
        }

        ProgramFolder folder(db);
        const std::string program = folder.ExecutablePath();
        if (::link(SELVO_PROGRAM, program.c_str()) != 0) {
            std::filesystem::copy_file(SELVO_PROGRAM, program);
        }
        const std::string dir = MakeTempDir("selvo-bench-visits");
        const ServerAddress& address = server.Address();

        // ---- Every visit into a CSV file ----
        if (!onlyPdf) {
            const std::string csv = dir + "/posete.csv";
            const std::string xlsx = dir + "/posete.xlsx";
            const std::string batch = dir + "/posete.tsv";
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
            ProcessRuns file;
            ProcessRuns fileClient;
            ProcessRuns workbook;
            for (int run = 0; run < runs; ++run) {
                file.Run(visitsCommand);
                fileClient.Run(clientCommand);
                workbook.Run(workbookCommand);
            }
            SetGeneralLog(db, true);
            const auto csvBytes = std::filesystem::file_size(csv);
            const auto batchBytes = std::filesystem::file_size(batch);
            const auto xlsxBytes = std::filesystem::file_size(xlsx);
            const double fileMs = file.MedianMs();
            const double fileClientMs = fileClient.MedianMs();
            const double workbookMs = workbook.MedianMs();
            // The most the workbook's temporary files hold at once: the same visits through the same
            // table, in this process, which counts them.
            std::uint64_t temporaryBytes = 0;
            {
                selvo::workflows::VisitXlsx room(dir + "/room.xlsx");
                selvo::workflows::ForEachVisit(dm.ZConnection, all,
                                               [&room](const selvo::workflows::Visit& visit) { room.Append(visit); });
                room.Close();
                temporaryBytes = room.PeakTemporaryBytes();
            }
            std::filesystem::remove(dir + "/room.xlsx");
            std::printf("Selvo --visits to CSV, whole process: %9.1f ms median (peak %ld kB, %ju bytes)\n", fileMs,
                        file.PeakKilobytes, static_cast<std::uintmax_t>(csvBytes));
            std::printf("mariadb --batch to a file, process:   %9.1f ms median (peak %ld kB, %ju bytes)\n",
                        fileClientMs, fileClient.PeakKilobytes, static_cast<std::uintmax_t>(batchBytes));
            std::printf("Selvo --visits to .xlsx, whole process: %9.1f ms median (peak %ld kB, %ju bytes, "
                        "temporary files at most %ju bytes)\n",
                        workbookMs, workbook.PeakKilobytes, static_cast<std::uintmax_t>(xlsxBytes),
                        static_cast<std::uintmax_t>(temporaryBytes));

            Result fileResult;
            fileResult.Name = "visit log CSV, 1 000 000 visits, Selvo --visits whole process";
            fileResult.Measured = Format("%.1f ms", fileMs);
            fileResult.Baseline = Format("%.1f ms", fileClientMs) + " (mariadb --batch, same rows into a file)";
            fileResult.Ratio = fileMs / fileClientMs;
            fileResult.Goal = "<= 2x, <= 100 MiB";
            fileResult.Met = fileResult.Ratio <= 2.0 && file.PeakMiB() <= 100.0;
            fileResult.Peak = MiBText(file.PeakKilobytes) + " (client " + MiBText(fileClient.PeakKilobytes) + ")";
            fileResult.Note = "exec to exit, offscreen Qt, rows streamed; " + std::to_string(csvBytes >> 20) +
                              " MiB of CSV; median of " + std::to_string(runs) + " runs alternating with the client";
            Report(fileResult);

            Result workbookResult;
            workbookResult.Name = "visit log .xlsx, 1 000 000 visits, Selvo --visits whole process";
            workbookResult.Measured = Format("%.1f ms", workbookMs);
            workbookResult.Baseline = Format("%.1f ms", fileMs) + " (the same run's CSV, Selvo --visits)";
            workbookResult.Ratio = workbookMs / fileMs;
            workbookResult.Goal = "<= 3x, <= 100 MiB";
            workbookResult.Met = workbookResult.Ratio <= 3.0 && workbook.PeakMiB() <= 100.0;
            workbookResult.Peak = MiBText(workbook.PeakKilobytes);
            workbookResult.Note = "exec to exit, rows streamed through libxlsxwriter's constant-memory mode; " +
                                  std::to_string(xlsxBytes >> 20) + " MiB of .xlsx, " +
                                  std::to_string(temporaryBytes >> 20) + " MiB of temporary files at most; median of " +
                                  std::to_string(runs) + " runs alternating with the CSV";
            Report(workbookResult);
        }

        // ---- Every visit into a PDF, from the dialog ----
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const std::string dialogPdf = dir + "/posete-dialog.pdf";
        const std::string commandPdf = dir + "/posete-command.pdf";
        const std::vector<std::string> dialogCommand = {
            self,         "--dialog-pdf",   address.Host, std::to_string(address.Port),
            address.User, address.Password, db.Name(),    dialogPdf};
        const std::vector<std::string> pdfCommand = {program, "--visits", "2000-01-01", "2099-12-31", commandPdf};
        ProcessRuns dialog;
        ProcessRuns command;
        for (int run = 0; run < runs; ++run) {
            dialog.Run(dialogCommand);
            command.Run(pdfCommand);
        }
        const auto dialogBytes = std::filesystem::file_size(dialogPdf);
        const auto commandBytes = std::filesystem::file_size(commandPdf);
        const double dialogMs = dialog.MedianMs();
        const double commandMs = command.MedianMs();
        std::printf("dialog's PDF, whole process:        %9.1f ms median (peak %ld kB, %ju bytes)\n", dialogMs,
                    dialog.PeakKilobytes, static_cast<std::uintmax_t>(dialogBytes));
        std::printf("Selvo --visits to PDF, process:     %9.1f ms median (peak %ld kB, %ju bytes)\n", commandMs,
                    command.PeakKilobytes, static_cast<std::uintmax_t>(commandBytes));
        std::filesystem::remove_all(dir);

        Result pdfResult;
        pdfResult.Name = "visit log PDF, 1 000 000 visits, from the dialog (search, preview, print to file)";
        pdfResult.Measured = Format("%.1f ms", dialogMs);
        pdfResult.Baseline = Format("%.1f ms", commandMs) + " (Selvo --visits, the same PDF without a window)";
        pdfResult.Ratio = dialogMs / commandMs;
        pdfResult.Goal = "<= 150 MiB";
        const double dialogMiB = dialog.PeakMiB();
        pdfResult.Met = dialogMiB <= 150.0;
        pdfResult.Peak = Format("%.1f MiB", dialogMiB) + " (--visits " + MiBText(command.PeakKilobytes) + ")";
        pdfResult.Note = "exec to exit, offscreen Qt; " + std::to_string(dialogBytes >> 20) +
                         " MiB of PDF; median of " + std::to_string(runs) + " runs alternating with --visits";
        Report(pdfResult);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "visit_log_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
