/*
 * Takes lock_pw on construction and gives it back once, through Release or else the destructor,
 * which drops the result.
 */
#include "user_int.hpp"
#include "vlib/filelock.h"

/* lock_pw, shared and non-blocking. */
static constexpr unsigned kLockPw = 0x10;
static constexpr unsigned kLockPwShared = kLockPw | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB;

velm::PwLock::PwLock()
{
    held_ = VLIBCFileLock(kLockPwShared, 5) == 0;
}

velm::PwLock::~PwLock()
{
    Release();
}

int velm::PwLock::Release()
{
    if (!held_)
        return 0;
    // Cleared before the unlock, so the destructor does not retry one that failed.
    held_ = false;
    if (VLIBCFileUnlock(kLockPw) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_RELEASE);
        return -1;
    }
    return 0;
}
