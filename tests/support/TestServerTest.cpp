#include "TestServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "PrivateServer.h"

#include <mysql.h>

namespace selvo::test {
namespace {

// The fixture's server is reached over TCP with Connector/C, as the program reaches an
// installation, and a fresh database holds the installation's five tables.
TEST(TestServerFixture, FreshDatabaseHoldsTheInstallationTables)
{
    TestDatabase db;
    const ServerAddress& server = db.Server();

    MYSQL* handle = mysql_init(nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(mysql_real_connect(handle, server.Host.c_str(), server.User.c_str(), server.Password.c_str(),
                                 db.Name().c_str(), static_cast<unsigned>(server.Port), nullptr,
                                 CLIENT_CONNECT_WITH_DB),
              nullptr)
        << mysql_error(handle);

    std::string show = "SHOW TABLES";
    ASSERT_EQ(mysql_real_query(handle, show.data(), show.size()), 0) << mysql_error(handle);
    MYSQL_RES* result = mysql_store_result(handle);
    ASSERT_NE(result, nullptr);
    std::vector<std::string> tables;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        tables.emplace_back(row[0]);
    }
    mysql_free_result(result);
    mysql_close(handle);

    EXPECT_EQ(tables, (std::vector<std::string>{"employee", "employeecard", "timeraccesspoint", "timeraccessticket",
                                                "timerguest"}));

    auto columns = db.Query("SHOW COLUMNS FROM timeraccessticket");
    std::vector<std::string> names;
    for (auto& column : columns) {
        names.push_back(column[0].value_or(""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"timeraccessticketid", "timeraccesspointid", "employeecardid",
                                               "employeeid", "timerguestid", "active", "comment"}));
}

// The general log is the tests' witness of what reached the server.
TEST(TestServerFixture, GeneralLogRecordsEachStatementOfAConnection)
{
    TestDatabase db;
    const ServerAddress& server = db.Server();
    MYSQL* handle = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(handle, server.Host.c_str(), server.User.c_str(), server.Password.c_str(),
                                 db.Name().c_str(), static_cast<unsigned>(server.Port), nullptr, 0),
              nullptr);
    std::string statement = "SELECT COUNT(*) FROM employeecard WHERE comment LIKE '%%REZER%%'";
    ASSERT_EQ(mysql_real_query(handle, statement.data(), statement.size()), 0);
    mysql_free_result(mysql_store_result(handle));
    unsigned long thread = mysql_thread_id(handle);
    mysql_close(handle);

    EXPECT_EQ(db.StatementsOf(thread), std::vector<std::string>{statement});
}

TEST(TestServerFixture, DatabasesOfTwoTestsAreApart)
{
    TestDatabase first;
    TestDatabase second;
    EXPECT_NE(first.Name(), second.Name());
    first.Exec("INSERT INTO employee (lastname, firstname) VALUES ('A', 'B')");
    EXPECT_EQ(second.Scalar("SELECT COUNT(*) FROM employee"), "0");
}

// The processes other than these that hold `file` open.
std::vector<std::string> HoldersOf(const std::filesystem::path& file, pid_t a, pid_t b)
{
    std::vector<std::string> holders;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(a) ||
            pid == std::to_string(b)) {
            continue;
        }
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable) == file) {
                holders.push_back(pid);
            }
        }
    }
    return holders;
}

// A test's own server holds none of the descriptors of the process that started it (a lock that
// flock(1) hands down would otherwise be held by a server outliving the run, and every later run would
// wait for it), and it ends with that process even when the process is killed before stopping it.
TEST(PrivateServerFixture, HoldsNoDescriptorOfItsOwnerAndEndsWhenTheOwnerIsKilled)
{
    std::string marker = (std::filesystem::temp_directory_path() / "selvo-held.XXXXXX").string();
    const int held = mkstemp(marker.data()); // inherited by children, as flock(1) passes its lock on
    ASSERT_GE(held, 0);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        close(channel[0]);
        try {
            const PrivateServer server;
            const std::string line = server.Address().Socket + "\n";
            if (write(channel[1], line.data(), line.size()) < 0) {
                _exit(1);
            }
            close(channel[1]);
            pause(); // killed here, the server never stopped
        } catch (...) {
        }
        _exit(1);
    }
    close(channel[1]);
    std::string socket;
    char buffer[512];
    // Up to the line's end: a server that kept the pipe's other end would never let it end.
    for (ssize_t got = 0;
         socket.find('\n') == std::string::npos && (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        socket.append(buffer, static_cast<std::size_t>(got));
    }
    if (!socket.empty() && socket.back() == '\n') {
        socket.pop_back();
    }
    close(channel[0]);
    ASSERT_FALSE(socket.empty()) << "the private server did not start";
    const std::filesystem::path dataFolder = std::filesystem::path(socket).parent_path();
    ASSERT_TRUE(std::filesystem::exists(dataFolder));

    EXPECT_EQ(HoldersOf(marker, getpid(), owner), std::vector<std::string>());

    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::filesystem::exists(dataFolder) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(std::filesystem::exists(dataFolder)) << "the server of a killed test is left in " << dataFolder;
    close(held);
    std::filesystem::remove(marker);
}

} // namespace
} // namespace selvo::test
