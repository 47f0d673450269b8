// The outstanding list's lock between programs: who keeps whom out, that the file stays for the next
// one, and that a holder's death frees it at once, for another account of the desk's group too.
#include <chrono>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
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

class LockFileTest : public ::testing::Test
{
protected:
    selvo::test::TempFolder m_folder;
    fs::path m_lock = m_folder.Path() / "pending-deliveries.json.lock";
};

// Another program holding the lock keeps this one out, for as long as it is asked to wait, and this one
// gets it the moment the other lets go; the file stays, the group's to read and write.
TEST_F(LockFileTest, KeepsOutWhileHeldAndLetsInOnRelease)
{
    const mode_t mask = ::umask(022);
    LockHolder other(m_lock);
    ::umask(mask);
    ASSERT_TRUE(other.Locked()) << other.Answer();
    struct stat status = {};
    ASSERT_EQ(::stat(m_lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660U);

    LockFile ours(m_lock);
    EXPECT_FALSE(ours.TryLock());
    EXPECT_EQ(ours.LastError(), LockFile::Error::Held);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ours.TryLock(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(ours.LastError(), LockFile::Error::Held);

    EXPECT_TRUE(other.Release());
    EXPECT_TRUE(ours.TryLock());
    EXPECT_TRUE(ours.IsLocked());
    {
        LockHolder refused(m_lock);
        EXPECT_EQ(refused.Answer(), "refused " + std::to_string(static_cast<int>(LockFile::Error::Held)));
    }
    ours.Unlock();
    EXPECT_TRUE(fs::exists(m_lock)); // never removed: every program locks the same file
    LockHolder next(m_lock);
    EXPECT_TRUE(next.Locked()) << next.Answer();
}

// A holder killed while it held the list (a crash, a power cut): the next program gets the lock at once,
// whether it runs under the same account or another of the desk's group; nothing is left to take over.
TEST_F(LockFileTest, AKilledHoldersLockIsFreeAtOnceForEveryAccount)
{
    LockHolder dead(m_lock);
    ASSERT_TRUE(dead.Locked()) << dead.Answer();
    dead.Kill();
    ASSERT_TRUE(fs::exists(m_lock));
    {
        LockFile ours(m_lock);
        EXPECT_TRUE(ours.TryLock());
    }

    if (::geteuid() != 0) {
        GTEST_SKIP() << "another account needs root to become it";
    }
    // The desk's folder gives the file the desk's group; here the other account's own group stands for it.
    constexpr gid_t DeskGroup = 65534;
    constexpr uid_t OtherAccount = 65534;
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chown(m_lock.c_str(), 0, DeskGroup), 0);
    LockHolder again(m_lock);
    ASSERT_TRUE(again.Locked()) << again.Answer();
    again.Kill();

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(DeskGroup) != 0 || ::setuid(OtherAccount) != 0) {
            ::_exit(2);
        }
        LockFile theirs(m_lock);
        ::_exit(theirs.TryLock() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(m_lock));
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
