#pragma once

#include <atomic>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace selvo::test {

// A TCP relay on a loopback port of its own between the program and a MariaDB server, that ends the
// session carrying a chosen statement: the statement always reaches the server and runs there, but
// the program either never gets its answer or gets the answer together with the end of the stream,
// as when the network or the server goes away at that moment; or holds the session there, as when the
// server stops answering right after its last answer. Every session the program opens
// (also a new one after the cut) goes through the relay.
class SessionRelay final
{
public:
    enum class Cut
    {
        BeforeAnswer, // the program's side is closed right after the statement was passed on
        AfterAnswer,  // the answer and the end of the stream leave in one segment
        Hold,         // the statement never reaches the server, and nothing more passes either way: the
                      // program's side stays open and waits, as on a server that has stopped
    };

    explicit SessionRelay(int serverPort);
    ~SessionRelay();
    SessionRelay(const SessionRelay&) = delete;
    SessionRelay& operator=(const SessionRelay&) = delete;

    int Port() const { return m_port; }

    // Ends (or holds) the session that sends the `occurrence`-th statement from now on that begins with
    // `prefix`, once.
    void CutAt(std::string prefix, Cut cut, int occurrence = 1);
    // How many sessions the relay has cut so far.
    int Cuts() const { return m_cuts.load(); }
    // Every byte passed so far, both ways and of every session, in the order it came: what anyone on
    // the network between the two would see.
    std::string Passed() const;

private:
    struct Pair
    {
        int Client = -1; // -1 once the program's side is closed and the server's answer is awaited
        int Server = -1;
        bool CutAfterAnswer = false;
        bool Held = false;
    };

    void Accept();
    bool Pass(Pair& pair, bool fromClient);
    void Run(const std::stop_token& stop);

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::string m_passed;
    std::string m_prefix;
    int m_toSkip = 0;
    Cut m_cut = Cut::AfterAnswer;
    std::atomic<int> m_cuts{0};
    std::vector<Pair> m_pairs; // relay thread only
    std::jthread m_thread;
};

} // namespace selvo::test
