// The outstanding list's lock against itself in other programs and against QLockFile, with which earlier
// versions of the program took it: who keeps whom out, what the file tells of its holder, and what is
// taken over when a holder died.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LockFile.h"
#include "LockHolders.h"
#include "TempFolder.h"

namespace selvo::workflows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LockHolder;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

void SkipWithoutQt()
{
    if (!test::HaveQtLockHolder()) {
        GTEST_SKIP() << "qt-lock-holder is built only with Qt (SELVO_BUILD_GUI)";
    }
}

class LockFileTest : public ::testing::Test
{
protected:
    selvo::test::TempFolder m_folder;
    fs::path m_lock = m_folder.Path() / "pending-deliveries.json.lock";
};

// An earlier version holding the list keeps this one out, for as long as it is asked to wait, and this
// one gets it the moment the earlier one lets go; the other way round alike.
TEST_F(LockFileTest, KeepsOutAndIsKeptOutByQLockFile)
{
    SkipWithoutQt();
    {
        LockHolder earlier(LockHolder::Kind::Qt, m_lock);
        ASSERT_TRUE(earlier.Locked()) << earlier.Answer();
        LockFile ours(m_lock);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ours.TryLock(700ms));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
        EXPECT_EQ(ours.LastError(), LockFile::Error::Held);
        EXPECT_TRUE(earlier.Release());
        EXPECT_TRUE(ours.TryLock(0ms));
    }
    EXPECT_FALSE(fs::exists(m_lock)); // let go with the object

    LockFile ours(m_lock);
    ASSERT_TRUE(ours.TryLock(0ms));
    {
        // QLockFile::LockFailedError, after a wait of its own.
        LockHolder earlier(LockHolder::Kind::Qt, m_lock, 300);
        EXPECT_EQ(earlier.Answer(), "refused 1");
    }
    ours.Unlock();
    LockHolder earlier(LockHolder::Kind::Qt, m_lock);
    EXPECT_TRUE(earlier.Locked()) << earlier.Answer();
}

// The file names its holder as QLockFile names one: QLockFile reads back this program's pid, host and
// program name, and the machine's and the boot's ids are the lines QLockFile writes itself.
TEST_F(LockFileTest, TellsItsHolderAsQLockFileDoes)
{
    SkipWithoutQt();
    LockFile ours(m_lock);
    ASSERT_TRUE(ours.TryLock(0ms));
    const std::string written = FileText(m_lock);
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(test::QtLockInfo(m_lock), std::to_string(::getpid()) + "\n" + names.nodename + "\n" + program + "\n");
    ours.Unlock();

    LockHolder earlier(LockHolder::Kind::Qt, m_lock);
    ASSERT_TRUE(earlier.Locked()) << earlier.Answer();
    const std::vector<std::string> qt = Lines(FileText(m_lock));
    const std::vector<std::string> mine = Lines(written);
    ASSERT_EQ(qt.size(), 5U);
    ASSERT_EQ(mine.size(), 5U);
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(qt[0], std::to_string(earlier.Pid()));
    EXPECT_EQ(qt[1], "qt-lock-holder");
    EXPECT_EQ(std::vector(mine.begin() + 2, mine.end()), std::vector(qt.begin() + 2, qt.end()));
}

// A holder killed while it held the list (a crash, a power cut) leaves its file; the next program takes
// it over at once, whichever version either of them is.
TEST_F(LockFileTest, AKilledHoldersLockIsTakenOver)
{
    const bool qt = test::HaveQtLockHolder();
    struct Case
    {
        LockHolder::Kind Holder;
        LockHolder::Kind Taker;
    };
    for (const Case& c :
         {Case{LockHolder::Kind::Ours, LockHolder::Kind::Ours}, Case{LockHolder::Kind::Qt, LockHolder::Kind::Ours},
          Case{LockHolder::Kind::Ours, LockHolder::Kind::Qt}}) {
        if (!qt && (c.Holder == LockHolder::Kind::Qt || c.Taker == LockHolder::Kind::Qt)) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "holder " << static_cast<int>(c.Holder) << ", taker "
                                        << static_cast<int>(c.Taker));
        LockHolder dead(c.Holder, m_lock);
        ASSERT_TRUE(dead.Locked()) << dead.Answer();
        dead.Kill();
        ASSERT_TRUE(fs::exists(m_lock));

        LockHolder taker(c.Taker, m_lock);
        EXPECT_TRUE(taker.Locked()) << taker.Answer();
        EXPECT_FALSE(fs::exists(m_lock.string() + ".rmlock"));
        EXPECT_TRUE(taker.Release());
        EXPECT_FALSE(fs::exists(m_lock));
    }
    if (!qt) {
        GTEST_SKIP() << "only the cases without QLockFile ran: qt-lock-holder is built only with Qt";
    }
}

// A file older than the stale age is taken for stale, yet a holder that still runs keeps it: its flock
// decides, for this version and for QLockFile alike.
TEST_F(LockFileTest, ALiveHoldersOldFileStaysHis)
{
    LockHolder holder(LockHolder::Kind::Ours, m_lock);
    ASSERT_TRUE(holder.Locked()) << holder.Answer();
    const timespec minuteAgo{::time(nullptr) - 60, 0};
    const timespec times[2] = {minuteAgo, minuteAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_lock.c_str(), times, 0), 0);

    LockFile ours(m_lock);
    EXPECT_FALSE(ours.TryLock(0ms));
    EXPECT_EQ(ours.LastError(), LockFile::Error::Held);
    if (test::HaveQtLockHolder()) {
        LockHolder earlier(LockHolder::Kind::Qt, m_lock);
        EXPECT_EQ(earlier.Answer(), "refused 1");
    }
    EXPECT_TRUE(fs::exists(m_lock));
    EXPECT_TRUE(holder.Release());
}

// A file whose holder died is taken over by another account of the desk's group too, though only its
// owner may write it (QLockFile opens it for writing to take it over, and would wait on it for ever).
TEST_F(LockFileTest, AnotherAccountsDeadHoldersFileIsTakenOver)
{
    // A process number no process has (above the kernel's highest), on this machine and boot.
    const std::vector<std::string> lines = [&] {
        LockFile probe(m_lock);
        EXPECT_TRUE(probe.TryLock(0ms));
        return Lines(FileText(m_lock));
    }();
    ASSERT_EQ(lines.size(), 5U);
    {
        std::ofstream file(m_lock, std::ios::binary);
        file << "99999999\n" << lines[1] << '\n' << lines[2] << '\n' << lines[3] << '\n' << lines[4] << '\n';
    }
    ASSERT_EQ(::chmod(m_lock.c_str(), 0444), 0);

    if (::geteuid() != 0) {
        // The owner, without write permission on it: all that matters is that it is not opened to write.
        LockFile ours(m_lock);
        EXPECT_TRUE(ours.TryLock(0ms));
        return;
    }
    // Root may write anything: the taker is another account, in a folder every account may write.
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0777), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        LockFile ours(m_lock);
        const bool taken = ours.TryLock(0ms);
        ours.Unlock();
        ::_exit(taken ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(m_lock));
}

// A folder that is not there, or not this program's to write in, says so at once instead of waiting.
TEST_F(LockFileTest, AFileThatCannotBeMadeFailsAtOnce)
{
    LockFile nowhere(m_folder.Path() / "gone" / "x.lock");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(nowhere.TryLock(5000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(nowhere.LastError(), LockFile::Error::Unknown);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0555), 0);
        LockFile denied(m_lock);
        EXPECT_FALSE(denied.TryLock(5000ms));
        EXPECT_EQ(denied.LastError(), LockFile::Error::Permission);
    }
}

} // namespace
} // namespace selvo::workflows
