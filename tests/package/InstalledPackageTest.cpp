// The installed package at work: the program started the way the package offers it (the desktop
// entry's command on the PATH), as a porter in the group tavrin-selvo, in the temporary root that
// package-check installed it into, on a virtual X display (or a headless Wayland compositor),
// against the test server. The settings come the way the package arranges them: through the link
// beside the program to /etc/tavrin-selvo/Selvo.ini, which only root and the group may read, or,
// while that file is missing, from the main product's settings that /etc/tavrin-selvo/registry.ini
// leads to.
#include "TavrinReserveGuestDM.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace selvo::test {
namespace {

using namespace std::chrono_literals;

// The account package-check made in the package root and added to the group tavrin-selvo.
constexpr const char* Porter = "selvo-porter";

std::filesystem::path PackageRoot()
{
    const char* root = std::getenv("SELVO_PACKAGE_ROOT");
    if (root == nullptr) {
        throw std::runtime_error("SELVO_PACKAGE_ROOT is not set");
    }
    return root;
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The stored form of a password in Selvo.ini: each byte plus 5.
std::string StoredPassword(const std::string& clear)
{
    std::string stored;
    std::transform(clear.begin(), clear.end(), std::back_inserter(stored),
                   [](char c) { return static_cast<char>(static_cast<unsigned char>(c) + 5U); });
    return stored;
}

// The command the desktop entry starts, split into its words (it has no field codes).
std::vector<std::string> DesktopCommand()
{
    std::ifstream entry(PackageRoot() / "usr/share/applications/tavrin-selvo.desktop");
    std::string line;
    while (std::getline(entry, line)) {
        if (line.rfind("Exec=", 0) == 0) {
            std::istringstream words(line.substr(5));
            return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        }
    }
    throw std::runtime_error("the desktop entry has no Exec line");
}

// A child process, ended by SIGTERM when it is still running at the end; remembers how it ended.
class Child final
{
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& environment,
          const posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envStrings = environment;
        std::vector<char*> envp;
        for (std::string& variable : envStrings) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(),
                           environment.empty() ? environ : envp.data()) != 0) {
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    ~Child()
    {
        if (Running()) {
            ::kill(m_pid, SIGTERM);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        int status = 0;
        if (!m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
        }
        return !m_status;
    }
    // Waits for the end; gives the wait status.
    int Wait()
    {
        int status = 0;
        if (!m_status && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_status = status;
        }
        return m_status.value_or(-1);
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

std::string DescribeEnd(int status)
{
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("ended by signal ") + ::strsignal(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

// A virtual X display (Xvfb) for the time of a test; it reports its number once it accepts clients.
class VirtualDisplay final
{
public:
    VirtualDisplay()
    {
        std::array<int, 2> ready{};
        if (::pipe(ready.data()) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        ::posix_spawn_file_actions_addclose(&actions, ready[0]);
        m_server.emplace(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
            std::vector<std::string>{}, &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(ready[0]);
        if (number.empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        m_name = ":" + number;
    }

    const std::string& Name() const { return m_name; }

    // Whether a window of the process with that title is mapped and viewable (xdotool asks the server).
    bool ShowsWindow(pid_t pid, const std::string& title) const
    {
        const std::string command = "DISPLAY=" + m_name + " xdotool search --all --onlyvisible --pid " +
                                    std::to_string(pid) + " --name '^" + title + "$' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            throw std::runtime_error("cannot run xdotool");
        }
        std::array<char, 256> buffer{};
        const bool found = std::fgets(buffer.data(), buffer.size(), pipe) != nullptr;
        ::pclose(pipe);
        return found;
    }

private:
    std::optional<Child> m_server;
    std::string m_name;
};

// The installed program, started by the desktop entry's command as the porter in the package root
// (tests/package/in-package-root, then setpriv), with nothing of the test's environment but what
// reaches its display. Each step execs the next, so the process is the program's.
class InstalledProgram final
{
public:
    InstalledProgram(const std::vector<std::string>& display, const posix_spawn_file_actions_t* actions = nullptr)
        : m_child(Arguments(), Environment(display), actions)
    {
    }
    Child& Process() { return m_child; }

private:
    static std::vector<std::string> Arguments()
    {
        std::vector<std::string> args = {SELVO_IN_PACKAGE_ROOT,
                                         PackageRoot().string(),
                                         "setpriv",
                                         std::string("--reuid=") + Porter,
                                         std::string("--regid=") + Porter,
                                         "--init-groups",
                                         "--"};
        const std::vector<std::string> command = DesktopCommand();
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    static std::vector<std::string> Environment(const std::vector<std::string>& display)
    {
        std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8",
                                                "HOME=/nonexistent"};
        environment.insert(environment.end(), display.begin(), display.end());
        return environment;
    }

    Child m_child;
};

// A Wayland compositor without a screen (weston's headless backend) for the time of a test. Its
// socket is open to the porter.
class HeadlessCompositor final
{
public:
    HeadlessCompositor()
        : m_folder(std::filesystem::temp_directory_path() / ("selvo-wayland-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directory(m_folder);
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        const std::string log = (m_folder / "weston.log").string();
        ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        m_server.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--socket=wayland-selvo",
                                                  "--idle-time=0"},
                         std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_folder.string(), "PATH=/usr/bin:/bin"},
                         &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(Socket())) {
            if (std::chrono::steady_clock::now() > deadline || !m_server->Running()) {
                throw std::runtime_error("weston did not open its socket; see " + log);
            }
            std::this_thread::sleep_for(50ms);
        }
        using std::filesystem::perms;
        std::filesystem::permissions(m_folder, perms::owner_all | perms::group_exec | perms::others_exec);
        std::filesystem::permissions(Socket(), perms::all);
    }
    ~HeadlessCompositor()
    {
        m_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    std::filesystem::path Socket() const { return m_folder / "wayland-selvo"; }

private:
    std::filesystem::path m_folder;
    std::optional<Child> m_server;
};

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Login
{
    unsigned long Thread = 0;
    std::string Argument; // user@host on database ...
};

// Waits until a connection to the database has run both list texts; gives its login.
Login AwaitBothLists(TestDatabase& db, Child& program)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && program.Running()) {
        for (auto& row : db.Query("SELECT thread_id, argument FROM mysql.general_log WHERE command_type = 'Connect' "
                                  "AND argument LIKE '% on " +
                                  db.Name() + " %'")) {
            const Login login{std::stoul(row[0].value_or("0")), row[1].value_or("")};
            const auto statements = db.StatementsOf(login.Thread, LineEnds::Drop);
            const auto has = [&](std::string_view text) {
                return std::find(statements.begin(), statements.end(), text) != statements.end();
            };
            if (has(data::SpareCardListSql) && has(data::GuestCardListSql)) {
                return login;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error(program.Running()
                                 ? "no connection ran both list texts within 60 s"
                                 : "the program " + DescribeEnd(program.Wait()) + " before both lists were open");
}

// Waits until the program's main window is mapped on the display.
void AwaitMainWindow(const VirtualDisplay& display, Child& program)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && program.Running()) {
        if (display.ShowsWindow(program.Pid(), "Tavrin Selvo")) {
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error(program.Running()
                                 ? "the main window was not shown within 60 s"
                                 : "the program " + DescribeEnd(program.Wait()) + " before its main window was shown");
}

// The administrator's folder of the package root, emptied again after each test.
class InstalledPackage : public testing::Test
{
protected:
    std::filesystem::path Etc() const { return PackageRoot() / "etc/tavrin-selvo"; }
    void SetUp() override
    {
        // As package-check: without root there is no package root and no mount namespace; CI must run it.
        const char* ci = std::getenv("CI");
        if (::geteuid() != 0 && (ci == nullptr || std::string_view(ci) != "true")) {
            GTEST_SKIP() << "the installed package runs only as root (mount namespaces, dpkg)";
        }
    }
    void TearDown() override
    {
        for (const char* name : {"Selvo.ini", "registry.ini", "drives"}) {
            std::filesystem::remove_all(Etc() / name);
        }
        // Qt's runtime folder for the porter, made in this machine's /tmp, which the root shares.
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("runtime-" + std::string(Porter)));
    }
    // Settings that lead to the test database as its owner.
    static std::string SettingsFor(TestDatabase& db)
    {
        const ServerAddress& server = db.Server();
        return "[Database]\r\nHostName=" + server.Host + "\r\nDatabaseName=" + db.Name() +
               "\r\nPort=" + std::to_string(server.Port) + "\r\nUsername=" + server.User +
               "\r\nPassword=" + StoredPassword(server.Password) + "\r\n";
    }
    // The settings, installed in the package root as the administrator's guide says.
    static void InstallSettings(const std::string& text)
    {
        const std::filesystem::path source =
            std::filesystem::temp_directory_path() / ("selvo-package-settings-" + std::to_string(::getpid()) + ".ini");
        WriteFile(source, text);
        Child install({SELVO_IN_PACKAGE_ROOT, PackageRoot().string(), "install", "-m", "0640", "-g", "tavrin-selvo",
                       source.string(), "/etc/tavrin-selvo/Selvo.ini"},
                      {});
        const int status = install.Wait();
        std::filesystem::remove(source);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "install: " << DescribeEnd(status);
    }
};

TEST_F(InstalledPackage, PorterStartsTheEntryItShowsBothListsStaysUpAndEndsBySigterm)
{
    TestDatabase db;
    const ServerAddress& server = db.Server();
    ASSERT_EQ(DesktopCommand(), std::vector<std::string>{"tavrin-selvo"});
    ASSERT_NO_FATAL_FAILURE(InstallSettings(SettingsFor(db)));
    ASSERT_EQ(std::filesystem::status(Etc() / "Selvo.ini").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    const VirtualDisplay display;
    InstalledProgram program({"DISPLAY=" + display.Name()});
    const Login login = AwaitBothLists(db, program.Process());
    EXPECT_EQ(login.Argument.rfind(server.User + "@", 0), 0U) << login.Argument;

    AwaitMainWindow(display, program.Process());
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(program.Process().Running())
        << "3 s after its window was shown the program " << DescribeEnd(program.Process().Wait());

    ::kill(program.Process().Pid(), SIGTERM);
    const int status = program.Process().Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the program " << DescribeEnd(status);
}

// On a Wayland desktop the compositor matches the window to its menu entry by the app id, which is
// the desktop file name the program sets; Qt's Wayland plugin is the package's Recommends. The
// client library's protocol log shows what the program told the compositor.
TEST_F(InstalledPackage, OnWaylandTheWindowCarriesTheDesktopEntrysName)
{
    TestDatabase db;
    ASSERT_NO_FATAL_FAILURE(InstallSettings(SettingsFor(db)));
    const HeadlessCompositor compositor;
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("selvo-wayland-client-" + std::to_string(::getpid()) + ".log");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::string protocol;
    {
        InstalledProgram program(
            {"WAYLAND_DISPLAY=" + compositor.Socket().string(), "QT_QPA_PLATFORM=wayland", "WAYLAND_DEBUG=client"},
            &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        AwaitBothLists(db, program.Process());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && program.Process().Running() &&
               ReadText(log).find("set_title(\"Tavrin Selvo\")") == std::string::npos) {
            std::this_thread::sleep_for(100ms);
        }
        protocol = ReadText(log);
    }
    std::filesystem::remove(log);

    ASSERT_NE(protocol.find("set_title(\"Tavrin Selvo\")"), std::string::npos) << "no main window on Wayland:\n"
                                                                               << protocol.substr(0, 4000);
    EXPECT_NE(protocol.find("set_app_id(\"tavrin-selvo\")"), std::string::npos)
        << "app ids set: "
        << protocol.substr(
               protocol.find("set_app_id") == std::string::npos ? protocol.size() : protocol.find("set_app_id"), 200);
}

// Without Selvo.ini the link beside the program leads nowhere, which counts as no settings file of
// its own: the program reads the main product's, as an installation without one does.
TEST_F(InstalledPackage, WithoutSelvoIniTheProductSettingsAreRead)
{
    TestDatabase db;
    const ServerAddress& server = db.Server();
    // The product's settings carry no password, and the program logs in without one.
    const std::string user = "selvo_pkg";
    db.Exec("CREATE OR REPLACE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY ''; GRANT ALL ON " + db.Name() +
            ".* TO '" + user + "'@'127.0.0.1'");
    WriteFile(Etc() / "registry.ini", "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin BextA_is1]\r\n"
                                      "InstallLocation=REG_SZ:D:\\BextA\\\r\n");
    WriteFile(Etc() / "drives/d/BextA/bexta.ini",
              "[Security]\r\nHostName=" + server.Host + "\r\nDatabase=" + db.Name() +
                  "\r\nPort=" + std::to_string(server.Port) + "\r\nUsername=" + user + "\r\n");
    ASSERT_FALSE(std::filesystem::exists(Etc() / "Selvo.ini"));

    Login login;
    {
        const VirtualDisplay display;
        InstalledProgram program({"DISPLAY=" + display.Name()});
        login = AwaitBothLists(db, program.Process());
    }
    db.Exec("DROP USER '" + user + "'@'127.0.0.1'");

    EXPECT_EQ(login.Argument.rfind(user + "@", 0), 0U) << login.Argument;
}

} // namespace
} // namespace selvo::test
