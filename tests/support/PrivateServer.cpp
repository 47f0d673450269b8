/*
 * Runs a test's own MariaDB server through the fixture script. Each operation forks and execs the
 * script with a command and this object's state file, and throws when the script fails. The
 * constructor makes a private temporary folder, starts the server and reads its address from the
 * state file. Stop, Start, Freeze and Thaw each make one script call. The destructor stops the
 * server and removes the folder.
 */
#include "PrivateServer.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace selvo::test {

namespace {

// Runs the fixture's script with a command, the state file and the command's further arguments; throws
// when it fails.
void RunFixture(const std::string& command, const std::string& state, std::vector<std::string> further = {})
{
    // The server goes with this process, also when it is killed before it can stop the server.
    const std::string owner = "SELVO_FIXTURE_OWNER=" + std::to_string(getpid());
    // Any inherited SELVO_FIXTURE_OWNER is left out, so the child sees just one, naming this
    // process.
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).rfind("SELVO_FIXTURE_OWNER=", 0) != 0) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(const_cast<char*>(owner.c_str()));
    environment.push_back(nullptr);
    // The script path is copied so that argv gets a writable char*.
    std::string script = SELVO_FIXTURE_SCRIPT;
    std::vector<char*> arguments = {script.data(), const_cast<char*>(command.c_str()),
                                    const_cast<char*>(state.c_str())};
    for (std::string& argument : further) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start " SELVO_FIXTURE_SCRIPT);
    }
    if (child == 0) {
        execve(SELVO_FIXTURE_SCRIPT, arguments.data(), environment.data());
        // Reached only when execve fails. _exit leaves the parent's atexit handlers and stdio
        // buffers alone in the child.
        _exit(127);
    }
    int status = 0;
    // A wait broken by a signal is retried; any other failure loses the child.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("mariadb-fixture " + command + " was lost");
        }
    }
    // A script that was killed by a signal, or exited non-zero, both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("mariadb-fixture " + command + " failed");
    }
}

} // namespace

PrivateServer::PrivateServer(Tls tls) : PrivateServer(tls, {}) {}

PrivateServer::PrivateServer(std::vector<std::string> serverOptions)
    : PrivateServer(Tls::None, std::move(serverOptions))
{
}

PrivateServer::PrivateServer(Tls tls, std::vector<std::string> serverOptions)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "selvo-private.XXXXXX").string();
    // A writable, NUL-ended copy for mkdtemp, which fills in the XXXXXX in place.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for a private server");
    }
    m_dir = buffer.data();
    m_state = m_dir + "/mariadb.state";
    // A failed start removes the folder here, because the destructor does not run for an object
    // that was never fully made.
    try {
        if (tls == Tls::None) {
            RunFixture("start", m_state, std::move(serverOptions));
        } else {
            RunFixture("start-tls", m_state, {tls == Tls::OtherName ? "other" : "server"});
        }
        m_address = ReadServerState(m_state);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        throw;
    }
}

PrivateServer::~PrivateServer()
{
    // Errors are swallowed so that the destructor never throws and still removes the folder.
    try {
        RunFixture("stop", m_state);
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void PrivateServer::Stop()
{
    RunFixture("halt", m_state);
}

void PrivateServer::Start()
{
    RunFixture("resume", m_state);
}

void PrivateServer::Restart()
{
    // If Stop throws, Start is not attempted.
    Stop();
    Start();
}

void PrivateServer::Freeze()
{
    RunFixture("freeze", m_state);
}

void PrivateServer::Thaw()
{
    RunFixture("thaw", m_state);
}

} // namespace selvo::test
