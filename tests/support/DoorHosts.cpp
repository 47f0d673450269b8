/*
 * Test helpers for the door hosts and for a simulated access point running in one of them.
 * ReadDoorHosts turns the fixture's state file into a host list, or into the reason there is none.
 * FreeUdpPort and FreeUdpPorts let the kernel pick UDP port numbers. SimulatedAccessPoint starts
 * the simulator inside a host's namespace and waits until its log shows it listening. Frames and
 * IntactFrames then poll that log every 10 ms, re-parsing all of it each time, until enough frames
 * are in or the timeout passes; each read is kept in m_logText, which Log() returns.
 */
#include "DoorHosts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace selvo::device::test {

// Any non-empty value other than "false" or "0" counts as CI: CI=true gives true, CI=0 or an unset
// CI gives false.
bool InCi()
{
    const char* ci = std::getenv("CI");
    const std::string value = ci != nullptr ? ci : "";
    return !value.empty() && value != "false" && value != "0";
}

DoorHosts ReadDoorHosts()
{
    DoorHosts result;
    const char* path = std::getenv("SELVO_DOOR_HOSTS");
    if (path == nullptr || *path == '\0') {
        result.Unavailable = "SELVO_DOOR_HOSTS is not set (ctest and scripts/bench make the door hosts)";
        return result;
    }
    // Lines without one of the three prefixes are skipped, and a repeated status= or reason= keeps
    // the last one.
    std::ifstream in(path);
    if (!in) {
        result.Unavailable = std::string("no door hosts state file ") + path + " (did doorhosts_start run?)";
        return result;
    }
    std::string line;
    std::string status;
    std::string reason;
    while (std::getline(in, line)) {
        if (line.rfind("status=", 0) == 0) {
            status = line.substr(7);
        } else if (line.rfind("reason=", 0) == 0) {
            reason = line.substr(7);
        } else if (line.rfind("host=", 0) == 0) {
            // A line "host=<namespace> <host address> <door address>" fills the three fields in
            // that order; a missing field stays empty.
            std::istringstream fields(line.substr(5));
            DoorHost host;
            fields >> host.Namespace >> host.HostAddress >> host.DoorAddress;
            result.Hosts.push_back(host);
        }
    }
    // A file with no status line leaves status empty, so it is not ready either, and the message
    // then ends in nothing. Hosts found before are dropped, so a caller sees either hosts or a
    // reason.
    if (status != "ready") {
        result.Hosts.clear();
        result.Unavailable = reason.empty() ? "door hosts state file says " + status : reason;
    }
    return result;
}

std::uint16_t FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    // Port 0 in a zeroed address makes bind take a port the kernel chooses, and getsockname then
    // reads that number back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free UDP port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::vector<std::uint16_t> FreeUdpPorts(std::size_t count)
{
    std::vector<std::uint16_t> ports;
    // A port freed by an earlier call can come back, so repeats are skipped and the loop goes on
    // until there are count different ports; count 0 gives an empty list.
    while (ports.size() < count) {
        const std::uint16_t port = FreeUdpPort();
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(port);
        }
    }
    return ports;
}

SimulatedAccessPoint::SimulatedAccessPoint(const DoorHost& host, std::uint16_t port, const std::string& mode,
                                           int delayMs, std::uint16_t replyPort)
{
    // Under $TMPDIR when it is set: scripts/bench points it into a work folder it removes even after a kill.
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "selvo-sim.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so dirTemplate then holds the
    // folder's real name.
    if (::mkdtemp(dirTemplate.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_dir = dirTemplate;
    m_logPath = m_dir + "/frames.log";

    // The simulator runs under "ip netns exec", so it binds the door address inside the host's
    // namespace rather than on this host.
    std::vector<std::string> args = {"ip",
                                     "netns",
                                     "exec",
                                     host.Namespace,
                                     SELVO_ACCESS_POINT_SIM,
                                     "--bind",
                                     host.DoorAddress,
                                     "--port",
                                     std::to_string(port),
                                     "--mode",
                                     mode,
                                     "--delay",
                                     std::to_string(delayMs),
                                     "--log",
                                     m_logPath};
    if (replyPort != 0) {
        args.push_back("--reply-port");
        args.push_back(std::to_string(replyPort));
    }
    // The pointers point into args, which must stay alive until posix_spawnp has copied them.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&m_pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) {
        std::filesystem::remove_all(m_dir);
        throw std::runtime_error("cannot start access-point-sim");
    }
    // Ready once it says where it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadLog().find("listening=") == std::string::npos) {
        int status = 0;
        // A child that has already exited is reaped here. m_pid is set to -1 first, so nothing
        // later signals a reused PID.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::filesystem::remove_all(m_dir);
            throw std::runtime_error("access-point-sim ended before listening on " + host.DoorAddress + ":" +
                                     std::to_string(port));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run for a half-made object: end the simulator and its folder here.
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            std::filesystem::remove_all(m_dir);
            throw std::runtime_error("access-point-sim did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SimulatedAccessPoint::~SimulatedAccessPoint()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// Reads the whole file again on each call. Before the simulator has made the file, this gives
// empty text.
std::string SimulatedAccessPoint::ReadLog() const
{
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    m_logText = text.str();
    return m_logText;
}

namespace {

double ParseTime(const std::string& stamp)
{
    // 2026-03-02T09:15:04.201337Z
    std::tm utc{};
    int micros = 0;
    // Expects exactly seven numbers; any other form gives time 0. For ".201337Z", micros is
    // 201337, which adds 0.201337 s.
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec, &micros) != 7) {
        return 0;
    }
    // std::tm counts years from 1900 and months from 0, and timegm reads the fields as UTC,
    // whatever the local time zone is.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(::timegm(&utc)) + micros / 1e6;
}

std::vector<SimFrame> ParseFrames(const std::string& log)
{
    std::vector<SimFrame> frames;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines with " from=" are frames; other log lines, such as the listening line, are
        // skipped.
        if (line.find(" from=") == std::string::npos) {
            continue;
        }
        std::istringstream tokens(line);
        std::string token;
        tokens >> token;
        SimFrame frame;
        frame.Time = ParseTime(token);
        // The first token is the time stamp; every later token is read as key=value, and tokens
        // without '=' or with an unknown key are ignored.
        while (tokens >> token) {
            const auto eq = token.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = token.substr(0, eq);
            const std::string value = token.substr(eq + 1);
            if (key == "from") {
                // Splits at the last colon, so "<address>:<port>" gives the address and the port.
                const auto colon = value.rfind(':');
                frame.FromAddress = value.substr(0, colon);
                frame.FromPort = std::stoi(value.substr(colon + 1));
            } else if (key == "bytes") {
                frame.Bytes = std::stoi(value);
            } else if (key == "cmd") {
                frame.Command = value;
            } else if (key == "status") {
                frame.Status = value;
            } else if (key == "crc") {
                // Any crc value other than "ok" counts as a bad checksum. Enable stays -1 when the
                // line has no enable field.
                frame.CrcOk = value == "ok";
            } else if (key == "ticket") {
                frame.Ticket = static_cast<std::uint32_t>(std::stoul(value));
            } else if (key == "card") {
                frame.Card = static_cast<std::uint32_t>(std::stoul(value));
            } else if (key == "enable") {
                frame.Enable = std::stoi(value);
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

} // namespace

std::vector<SimFrame> SimulatedAccessPoint::Frames(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One parse before the loop means a count of 0, or a timeout already past, returns at once.
    std::vector<SimFrame> frames = ParseFrames(ReadLog());
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames = ParseFrames(ReadLog());
    }
    // At the timeout this may hold fewer than count frames, so callers check the size themselves.
    return frames;
}

std::size_t SimulatedAccessPoint::IntactFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto intact = [this] {
        const std::vector<SimFrame> frames = ParseFrames(ReadLog());
        return static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [](const SimFrame& frame) { return frame.CrcOk; }));
    };
    // Only frames whose checksum field said ok are counted. As in Frames, the result can fall
    // short of count once the deadline passes.
    std::size_t seen = intact();
    while (seen < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = intact();
    }
    return seen;
}

} // namespace selvo::device::test
