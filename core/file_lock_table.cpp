// The fixed table of named file locks; its order is the order in which a request
// takes them, which keeps processes asking for overlapping sets from deadlocking.
#include "vlib/filelock.h"

// The lock code takes the file name as what follows the last '/' of the path, so name must not
// contain a slash.
#define VLIB_LOCK_ENTRY(name, bit) {nullptr, "/tmp/lock/" name, bit, 0, 0}

// The order is not that of the bits: a request of 0x140 takes lock_host (0x100) before lock_smb
// (0x40). A new entry needs a bit of its own outside VLIB_FILE_LOCK_MODE_MASK, since VLIBCFileLock
// strips the mask from the request before matching. The entry with bit 0 must stay last, as every
// loop over the table stops there.
VLIB_FILE_LOCK gFileLockTable[] = {
    VLIB_LOCK_ENTRY("lock_velminfo", 0x800),
    VLIB_LOCK_ENTRY("lock_pw", 0x10),
    VLIB_LOCK_ENTRY("lock_gr", 0x20),
    VLIB_LOCK_ENTRY("lock_rc", 0x80),
    VLIB_LOCK_ENTRY("lock_host", 0x100),
    VLIB_LOCK_ENTRY("lock_smb", 0x40),
    VLIB_LOCK_ENTRY("lock_exports", 0x200),
    VLIB_LOCK_ENTRY("lock_nw", 0x400),
    VLIB_LOCK_ENTRY("lock_apple", 0x1000),
    VLIB_LOCK_ENTRY("lock_snmp", 0x2000),
    VLIB_LOCK_ENTRY("lock_win", 0x4000),
    VLIB_LOCK_ENTRY("lock_tapebkp", 0x8000),
    VLIB_LOCK_ENTRY("lock_connect", 0x10000),
    VLIB_LOCK_ENTRY("lock_usbidmap", 0x20000),
    VLIB_LOCK_ENTRY("lock_duseruid", 0x40000),
    VLIB_LOCK_ENTRY("lock_dusergid", 0x80000),
    VLIB_LOCK_ENTRY("lock_fstab", 0x100000),
    VLIB_LOCK_ENTRY("lock_hotswap", 0x200000),
    VLIB_LOCK_ENTRY("lock_space", 0x400000),
    VLIB_LOCK_ENTRY("lock_ttys1", 0x800000),
    VLIB_LOCK_ENTRY("lock_srvmgr", 0x1000000),
    VLIB_LOCK_ENTRY("lock_velmmount", 0x2000000),
    VLIB_LOCK_ENTRY("lock_lunbkptask", 0x4000000),
    VLIB_LOCK_ENTRY("lock_lunbkp_env", 0x8000000),
    VLIB_LOCK_ENTRY("lock_pkg", 0x10000000),
    VLIB_LOCK_ENTRY("lock_ftp_currlog", 0x20000000),
    VLIB_LOCK_ENTRY("lock_sshd_refernce", 0x40000000),
    VLIB_LOCK_ENTRY("lock_sftp_currlog", 0x80000000),
    {nullptr, nullptr, 0, 0, 0},
};
