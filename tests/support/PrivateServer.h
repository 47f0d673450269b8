#pragma once

#include <string>
#include <vector>

#include "TestServer.h"

namespace selvo::test {

// A MariaDB server of one test's own, started by the fixture's script (tests/support/mariadb-fixture)
// in a temporary folder on a free loopback port, for tests that stop and start the server: the
// shared fixture serves many tests at once. Removed with its data when the object goes (thawed first
// when frozen), or by the fixture's watcher once this process has ended without removing it (killed
// by a time limit or an interrupted run). The server holds none of this process's descriptors.
class PrivateServer final
{
public:
    // Which certificate a TLS server shows (tests/support/mariadb-fixture makes them).
    enum class Tls
    {
        None,
        ServerCertificate, // for 127.0.0.1 and localhost
        OtherName,         // for another name only
    };

    explicit PrivateServer(Tls tls = Tls::None);
    // A server without TLS started with options of its own ("--name=value", at every start of it).
    explicit PrivateServer(std::vector<std::string> serverOptions);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const ServerAddress& Address() const { return m_address; }

    // Stops the server process (its connections end), keeping the data folder and the port.
    void Stop();
    // Starts it again on the same port and data folder; returns when it answers.
    void Start();
    // Stop and Start: a restart as a nightly backup or an update makes one.
    void Restart();
    // Stops the server process where it is (SIGSTOP to its PID, checked to be this server's): its
    // connections stay open and nothing answers, as when its disk stalls or its machine vanishes.
    // Returns once it has stopped.
    void Freeze();
    // Lets a frozen server go on (SIGCONT).
    void Thaw();

private:
    PrivateServer(Tls tls, std::vector<std::string> serverOptions);

    std::string m_dir;
    std::string m_state;
    ServerAddress m_address;
};

} // namespace selvo::test
