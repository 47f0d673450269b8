/*
 * Shared support for the benchmarks: it picks or starts the database server, fills tables in
 * batched INSERTs, writes a throwaway program folder with its settings file, and times child
 * processes while sampling their peak memory. BenchServer and TlsFor supply the address and TLS
 * settings. These feed TestDatabase, ProgramFolder, OpenCardLists and RunClient. ProcessRuns
 * gathers repeated RunProcess or RunClient figures for Median, and Report prints one
 * pipe-separated line per result. ArmWatchdog arms a process-wide SIGALRM, so calling it again
 * replaces the earlier deadline.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TavrinReserveGuestDM.h"

extern char** environ;

namespace selvo::bench {

BenchServer::BenchServer(bool tls)
{
    // A non-empty variable means an already running server: m_own stays empty and nothing is
    // started, while an empty or unset one falls through to a private server.
    if (const char* state = std::getenv(tls ? "SELVO_BENCH_TLS_SERVER" : "SELVO_BENCH_SERVER");
        state != nullptr && *state != '\0') {
        m_address = test::ReadServerState(state);
        return;
    }
    // m_own holds the private server for this object's lifetime, and the address is taken from it
    // only after it is constructed.
    m_own.emplace(tls ? test::PrivateServer::Tls::ServerCertificate : test::PrivateServer::Tls::None);
    m_address = m_own->Address();
}

BenchServer::~BenchServer() = default;

void InsertRows(TestDatabase& db, const std::string& table, const std::string& columns, int count,
                const std::function<std::string(int)>& rowValues)
{
    // Splits the rows into statements of at most 1000 rows each, so count 2500 gives three INSERTs
    // (0..999, 1000..1999, 2000..2499). A count of zero or less sends nothing.
    for (int start = 0; start < count; start += 1000) {
        std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES ";
        for (int i = start; i < std::min(count, start + 1000); ++i) {
            if (i != start) {
                sql += ',';
            }
            sql += rowValues(i);
        }
        db.Exec(sql);
    }
}

void SetGeneralLog(TestDatabase& db, bool on)
{
    db.Exec(on ? "SET GLOBAL general_log = 1" : "SET GLOBAL general_log = 0");
}

BenchTls TlsFor(const ServerAddress& server)
{
    // A server without a certificate folder gets an empty Mode, which DatabaseKeys and
    // ClientOptions both read as no TLS.
    if (server.Certificates.empty()) {
        return {};
    }
    return {"VERIFY_IDENTITY", server.Certificates + "/ca.pem"};
}

std::string BenchTls::DatabaseKeys() const
{
    // The keys end in CRLF like the rest of Selvo.ini and are written before [Options], so they
    // land inside the [Database] section.
    return Mode.empty() ? std::string() : "SslMode=" + Mode + "\r\nSslCa=" + Ca + "\r\n";
}

std::vector<std::string> BenchTls::ClientOptions() const
{
    if (Mode.empty()) {
        return {};
    }
    return {"--ssl", "--ssl-ca=" + Ca, "--ssl-verify-server-cert"};
}

void OpenCardLists(const TestDatabase& db, data::TTavrinReserveGuestDM& dm, const BenchTls& tls)
{
    db.Configure(dm.ZConnection);
    // The TLS fields are set after Configure and before Connect, so they override whatever
    // Configure left and apply to the connection as it opens.
    dm.ZConnection.Tls.Mode = tls.Mode;
    dm.ZConnection.Tls.Ca = tls.Ca;
    dm.ZConnection.Connect();
    dm.SpareCardZQ.SetSQL(std::string(data::SpareCardListSql));
    dm.SpareCardZQ.Open();
    dm.GuestCardZQ.SetSQL(std::string(data::GuestCardListSql));
    dm.GuestCardZQ.Open();
}

ProgramFolder::ProgramFolder(const TestDatabase& db, const BenchTls& tls)
{
    m_dir = MakeTempDir("selvo-bench-program");
    // The stored form of the password: every byte moved up by 5.
    std::string stored = db.Server().Password;
    for (char& c : stored) {
        c = static_cast<char>(static_cast<unsigned char>(c) + 5);
    }
    // The stream's state is checked once after all writes, which covers both a failed open and a
    // failed write.
    std::ofstream ini(m_dir + "/Selvo.ini");
    ini << "[Database]\r\nHostName=" << db.Server().Host << "\r\nDatabaseName=" << db.Name()
        << "\r\nPort=" << db.Server().Port << "\r\nUsername=" << db.Server().User << "\r\nPassword=" << stored << "\r\n"
        << tls.DatabaseKeys() << "[Options]\r\nMode=0\r\n";
    if (!ini) {
        throw std::runtime_error("cannot write " + m_dir + "/Selvo.ini");
    }
    // The program's outstanding list in a desk folder of the bench's own, gone with it: never the
    // machine's, which belongs to the installation the desk serves.
    std::filesystem::create_directories(m_dir + "/desk");
    ::setenv("SELVO_DESK_STATE_DIR", (m_dir + "/desk").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
}

ProgramFolder::~ProgramFolder()
{
    // Errors are swallowed so a destructor never throws. A folder that cannot be removed is simply
    // left.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void AddEmployees(TestDatabase& db, int count)
{
    // Windows-1250: 0xE6 c with acute, 0x9A s with caron, 0x9E z with caron.
    static const char* const lastNames[] = {"Petrovi\xE6", "Jovanovi\xE6", "Nikoli\xE6", "\x9Eivkovi\xE6",
                                            "Markovi\xE6"};
    // Six names, not seven: a hex escape would swallow the following 'a', so "Du\x9A" "an" is
    // split and the adjacent literals join into one entry, keeping i % 6 in range.
    static const char* const firstNames[] = {"Ana",
                                             "Milo\x9A",
                                             "Dragan",
                                             "Jelena",
                                             "Du\x9A"
                                             "an",
                                             "Marija"};
    InsertRows(db, "employee", "employeeid, lastname, firstname, personalidentificator, code, active", count,
               [](int i) {
                   const std::string n = std::to_string(i);
                   // Appended to a started row, not "(" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
                   std::string row = "(";
                   // Row 0 becomes (1,'<last>0','<first>0','100000000000','K0','Y'), so the
                   // numeric suffix keeps every name and code distinct.
                   row += std::to_string(i + 1) + ",'" + lastNames[i % 5] + n + "','" + firstNames[i % 6] + n + "','" +
                          std::to_string(100000000000LL + i) + "','K" + n + "','Y')";
                   return row;
               });
}

void AddCards(TestDatabase& db, int spare, int guest, const std::function<int(int)>& holder)
{
    InsertRows(db, "employeecard", "employeecardid, employeeid, cardcode, name, active, comment, employeecardts",
               spare + guest, [&](int i) {
                   // Indexes below `spare` are spare cards. For spare=3 and guest=2, keys 1..5 get
                   // names R00000, R00001, R00002, G00000, G00001 and codes 1000000..1000004.
                   const bool isSpare = i < spare;
                   const int number = isSpare ? i : i - spare;
                   char name[16];
                   std::snprintf(name, sizeof name, "%c%05d", isSpare ? 'R' : 'G', number);
                   // Guest cards never have a holder. A holder value of zero or less is written as
                   // SQL NULL.
                   const int employee = isSpare ? holder(i) : 0;
                   std::string row = "(";
                   row += std::to_string(i + 1) + "," + (employee > 0 ? std::to_string(employee) : "NULL") + "," +
                          std::to_string(1000000 + i) + ",'" + name + "','Y','" +
                          (isSpare ? "REZERVNA kartica" : "GOST") + "','2024-03-05 14:07:09')";
                   return row;
               });
}

void CountingReplyBox::ShowError(const std::string& text, const std::string&)
{
    // ShowError may run on the receiving thread while Count runs on the main one, so both take the
    // mutex. The caption is dropped.
    std::lock_guard lock(m_mutex);
    m_texts.push_back(text);
}

std::size_t CountingReplyBox::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_texts.size();
}

namespace {
extern "C" void OnWatchdog(int)
{
    // Only write and _exit are used because the handler runs inside a signal. sizeof text - 1
    // leaves out the terminating NUL.
    const char text[] = "benchmark timed out (a modal box waiting offscreen, or a server that does not answer)\n";
    [[maybe_unused]] const auto written = write(2, text, sizeof text - 1);
    _exit(3);
}
} // namespace

void ArmWatchdog(unsigned seconds)
{
    std::signal(SIGALRM, OnWatchdog);
    // alarm keeps one pending alarm per process, so a later call replaces the earlier deadline.
    alarm(seconds);
}

std::string MakeTempDir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp fills the trailing XXXXXX in place, which is why
    // the string's own buffer is passed.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder " + pattern);
    }
    return pattern;
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle value, e.g. {1,2,3,4} gives 3, and an empty vector
    // gives 0.
    return values[values.size() / 2];
}

void ProcessRuns::Run(const std::vector<std::string>& command)
{
    Keep(RunProcess(command, true));
}

ClientRun ProcessRuns::Keep(const ClientRun& run)
{
    Milliseconds.push_back(run.Milliseconds);
    PeakKilobytes = std::max(PeakKilobytes, run.PeakKilobytes);
    return run;
}

std::string MiBText(long kilobytes)
{
    // E.g. 12600 kB gives "12.3 MiB".
    return Format("%.1f MiB", static_cast<double>(kilobytes) / 1024.0);
}

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // atol skips the spaces after the six-character "VmHWM:" prefix and stops at " kB". -1
            // means the line was not found.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

ClientRun RunProcess(const std::vector<std::string>& command, bool quiet)
{
    // The arguments are copied because argv needs non-const char pointers, and the copies must
    // outlive the spawn.
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // Only stdout goes to /dev/null, so the child's stderr still reaches the console.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // The clock starts before the spawn, so the measured time includes process start-up.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + command[0]);
    }
    std::atomic<long> peak{0};
    // The sampler polls the child's own VmHWM every 5 ms. A run shorter than the first read, or
    // one whose /proc entry is gone, leaves the peak at 0.
    std::jthread sampler([pid, &peak](std::stop_token stop) {
        const std::string path = "/proc/" + std::to_string(pid) + "/status";
        while (!stop.stop_requested()) {
            std::ifstream status(path);
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    peak = std::max(peak.load(), std::atol(line.c_str() + 6));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int status = 0;
    // The wait is retried when a signal interrupts it. Any other waitpid error ends the loop with
    // status still 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ClientRun run;
    run.Milliseconds = MillisecondsSince(start);
    // The sampler is stopped and joined before peak is read, so the value is final. A failing exit
    // throws only after this.
    sampler.request_stop();
    sampler.join();
    run.PeakKilobytes = peak;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(command[0] + " failed");
    }
    return run;
}

ClientRun RunClient(const ServerAddress& server, const std::string& database, const std::vector<std::string>& sql,
                    const BenchTls& tls)
{
    std::string statements;
    for (const auto& statement : sql) {
        // Every statement, including the last, gets a trailing ';'.
        statements += statement + ";";
    }
    // --no-defaults keeps option files from changing the client's behaviour between runs. The
    // password is attached to -p because a separate argument would be taken as the database name.
    std::vector<std::string> command = {"mariadb", "--no-defaults"};
    const std::vector<std::string> options = tls.ClientOptions();
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(),
                   {"-h" + server.Host, "-P" + std::to_string(server.Port), "-u" + server.User, "-p" + server.Password,
                    "--default-character-set=latin1", database, "-e", statements});
    return RunProcess(command, true);
}

std::string Format(const char* format, double value)
{
    char text[64];
    // The output is cut to 63 characters if the format produces more.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Report(const Result& result)
{
    std::printf("BENCH|%s|%s|%s|%.3f|%s|%s|%s|%s\n", result.Name.c_str(), result.Measured.c_str(),
                result.Baseline.c_str(), result.Ratio, result.Goal.c_str(), result.Met ? "yes" : "NO",
                result.Peak.c_str(), result.Note.c_str());
    // The flush lets each line reach the reading script at once even when stdout is a pipe and
    // fully buffered.
    std::fflush(stdout);
}

} // namespace selvo::bench
