#pragma once

#include <stdexcept>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace selvo::test {

// While it lives, file permissions hold for the calling thread even when the tests run as root: the
// thread's effective capabilities to override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are set
// aside, and come back with its end. An account without them is not changed by it.
class PermissionsHold final
{
public:
    PermissionsHold()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            throw std::runtime_error("capget failed");
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &m_header, reduced) != 0) {
            throw std::runtime_error("capset failed");
        }
    }
    ~PermissionsHold() { ::syscall(SYS_capset, &m_header, m_saved); }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
};

} // namespace selvo::test
