#pragma once

// A small temporary folder for a test: $TMPDIR on a tmpfs of a given size, mounted in a mount namespace
// of the test process's own (root only), so that a workbook's temporary files run out of room; and the
// process's open files, to show that nothing stays open after a failure.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "DoorHosts.h"

namespace selvo::test {

// The process's open files, by number, with what each one is (the listing's own among them, the same
// number each time).
inline std::map<std::string, std::string> OpenFiles()
{
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        files[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path(), error).string();
    }
    return files;
}

// $TMPDIR on a tmpfs of a given size, in a mount namespace of this test's own (root only).
class SmallTemporaryFolder final
{
public:
    SmallTemporaryFolder()
        : m_path(std::filesystem::temp_directory_path() / ("xlsx-tmpfs-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_unavailable = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_unavailable = std::string("mounts cannot be made private: ") + std::strerror(errno);
        }
        const char* tmpdir = std::getenv("TMPDIR");
        m_saved = tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
    }
    ~SmallTemporaryFolder()
    {
        ::umount2(m_path.c_str(), MNT_DETACH);
        if (m_saved) {
            ::setenv("TMPDIR", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::filesystem::remove_all(m_path);
    }
    SmallTemporaryFolder(const SmallTemporaryFolder&) = delete;
    SmallTemporaryFolder& operator=(const SmallTemporaryFolder&) = delete;

    // Why a tmpfs cannot be had here; empty when it can.
    const std::string& Unavailable() const { return m_unavailable; }
    const std::filesystem::path& Path() const { return m_path; }

    // A new, empty tmpfs of `bytes` becomes $TMPDIR.
    bool Mount(std::uint64_t bytes)
    {
        ::umount2(m_path.c_str(), MNT_DETACH);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_unavailable = std::string("no tmpfs here: ") + std::strerror(errno);
            return false;
        }
        ::setenv("TMPDIR", m_path.c_str(), 1);
        return true;
    }

private:
    std::filesystem::path m_path;
    std::string m_unavailable;
    std::optional<std::string> m_saved;
};

#define SELVO_REQUIRE_TMPFS(folder)                                                                                    \
    do {                                                                                                               \
        if (::geteuid() != 0 || !(folder).Unavailable().empty()) {                                                     \
            const std::string why = ::geteuid() != 0 ? "a tmpfs needs root" : (folder).Unavailable();                  \
            if (::selvo::device::test::InCi()) {                                                                       \
                FAIL() << "a small temporary folder cannot be mounted in CI: " << why;                                 \
            }                                                                                                          \
            GTEST_SKIP() << "a small temporary folder cannot be mounted, the test does not run: " << why;              \
        }                                                                                                              \
    } while (false)

} // namespace selvo::test
