// Named locks of the table (include/vlib/filelock.h) held for a holder's lifetime.
#ifndef VLIB_FILELOCK_HPP
#define VLIB_FILELOCK_HPP

#include "vlib/filelock.h"

namespace vlib {

/* Named locks (bits of the table) taken exclusively, waited for up to timeoutSec seconds,
 * let go when the holder goes. Held() is false (the error record set) when they could not
 * be taken. */
class NamedLocks {
public:
    NamedLocks(unsigned bits, int timeoutSec)
        : bits_(bits), held_(VLIBCFileLock(bits | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, timeoutSec) == 0)
    {
    }
    ~NamedLocks()
    {
        if (held_)
            VLIBCFileUnlock(bits_);
    }
    NamedLocks(const NamedLocks &) = delete;
    NamedLocks &operator=(const NamedLocks &) = delete;
    bool Held() const { return held_; }

private:
    unsigned bits_;
    bool held_;
};

}  // namespace vlib

#endif
