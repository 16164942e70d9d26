// The update converts the files of a system that stays up: its users and services keep
// writing them. A step holds the lock of the file it converts, as the file's other writers
// do, from its first read of the file to its last write.
#ifndef UPDT_STEP_LOCK_HPP
#define UPDT_STEP_LOCK_HPP

#include "services_int.hpp"
#include "step_log.hpp"
#include "velm/ddns.h"
#include "vlib/filelock.hpp"

namespace steps {

/* Bits of the named-lock table: smb.conf's, the account files' (the Samba password
 * file's readers take it), and the interface files' (lock_host). */
constexpr unsigned kLockSmb = 0x40;
constexpr unsigned kLockPw = 0x10;
constexpr unsigned kLockHost = 0x100;

/* The named locks of bits (VLIB_LOCK_*), taken exclusively for the holder's lifetime (up
 * to 5 seconds of waiting, as the other writers wait). */
class WritersLock : public vlib::NamedLocks {
public:
    explicit WritersLock(unsigned bits) : NamedLocks(bits, 5)
    {
        if (!Held())
            STEP_ERR("Failed to lock 0x%X[0x%04X %s:%d]", bits, STEP_ERR_ARGS);
    }
};

/* /etc/ddns.conf has no named lock of the table: its writers hold a lock file of its own
 * under /tmp/lock/, as the crontab's do. */
class DdnsLock : public velm::NamedFlock {
public:
    DdnsLock() : NamedFlock(VELM_DDNS_LOCK_PATH, "DDNS settings") {}
};

}  // namespace steps

#endif
