#pragma once

#include <chrono>

namespace selvo::data {

// How long the program waits for the database server at most. A server whose process hangs or whose
// machine vanished without closing the connection answers nothing; without a bound the desk would
// freeze until the operating system gives up (minutes) or for good.
//
// The connect bound covers the TCP connect, the server's greeting and the login: the client library
// applies it to each of them, and a server that accepts but never greets costs exactly one bound.
// The statement bound covers the sending of a statement and each read of its answer (the library
// reads a result packet by packet, each read bounded anew; it does not retry a read that timed out).
// 30 s is far above the slowest statement the desk sends (the full employee search takes well under a
// second), so no healthy action is cut short.
inline constexpr std::chrono::seconds ConnectWaitBound{10};
inline constexpr std::chrono::seconds StatementWaitBound{30};

// The bounds one connection applies at its next opening. The library counts in whole seconds.
struct WaitBounds
{
    std::chrono::seconds Connect = ConnectWaitBound;
    std::chrono::seconds Statement = StatementWaitBound;
};

} // namespace selvo::data
