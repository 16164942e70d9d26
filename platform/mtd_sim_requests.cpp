// The simulated flash's answers to the MTD requests.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mtd_sim.hpp"

namespace platsim {

// The lock is a file named after the device, such as mtd3.locked for number 3. Its presence is the
// lock: HasSetting ignores the content, so an empty file is enough.
static std::string LockName(const PLAT_MTD *mtd)
{
    return "mtd" + std::to_string(mtd->number) + ".locked";
}

bool IsLocked(const PLAT_MTD *mtd)
{
    return HasSetting(LockName(mtd));
}

namespace {

constexpr size_t kFisRecord = 256;

std::string Hex(uint64_t v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%llx", (unsigned long long)v);
    return buf;
}

// False when the setting is missing, unreadable as a number, zero or above 1 GiB. Callers divide
// by the result, so zero must not get through. The ceiling keeps a 32-bit block count times the
// size below 2^62, within 64 bits.
bool EraseSize(uint64_t &ebs)
{
    return ReadSetting("erasesize", ebs) && ebs > 0 && ebs <= 0x40000000ULL;
}

// The device's window on the chip; EIO when it has none.
bool DeviceWindow(const PLAT_MTD *mtd, Window &w)
{
    if (ChipWindow(mtd->number, w))
        return true;
    errno = EIO;
    return false;
}

// start and length within the window.
bool InWindow(const erase_info_user *e, const Window &w)
{
    // The cast keeps the sum in 64 bits: start 0xFFFF0000 with length 0x20000 gives 0x100010000,
    // where 32 bits would wrap to 0x10000 and seem to fit.
    return (uint64_t)e->start + e->length <= w.size;
}

int GetInfo(PLAT_MTD *mtd, void *arg)
{
    uint64_t ebs;
    Window w;
    // Without a usable erase size the request is answered as an unknown one is, with ENOTTY.
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    // The size field of the answer has 32 bits; a window of exactly 4 GiB would be reported as 0.
    if (!DeviceWindow(mtd, w) || w.size > UINT32_MAX)
        return Fail(EIO);
    mtd_info_user info;
    memset(&info, 0, sizeof(info));
    info.type = MTD_NORFLASH;
    info.flags = MTD_CAP_NORFLASH;
    info.size = (uint32_t)w.size;
    info.erasesize = (uint32_t)ebs;
    info.writesize = 1;
    // The answer is built aside and copied last, so a failed request leaves the caller's structure
    // untouched.
    memcpy(arg, &info, sizeof(info));
    return 0;
}

int Erase(PLAT_MTD *mtd, const erase_info_user *e)
{
    uint64_t ebs;
    Window w;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!DeviceWindow(mtd, w))
        return Fail(EIO);
    // Whole erase blocks only: with blocks of 0x10000, a length of 0x18000 leaves a remainder of
    // 0x8000 and is refused. The lock is looked at afterwards, so a bad range on a locked device
    // gives EINVAL, not EPERM.
    if (e->length == 0 || e->start % ebs || e->length % ebs || !InWindow(e, w))
        return Fail(EINVAL);
    if (IsLocked(mtd))
        return Fail(EPERM);
    // The request counts from the start of the device, the chip functions from the start of the
    // chip: start 0x10000 in a window at 0x40000 erases from 0x50000.
    uint64_t from = w.offset + e->start;
    if (!ChipFill(from, from + e->length, 0xFF))
        return Fail(EIO);
    return 0;
}

// Locks or unlocks the whole device: the range is checked against the window but not stored. The
// file is made or removed without touching the cached settings; the watch on the settings folder
// lets the next ViewCheck drop them.
int Lock(PLAT_MTD *mtd, const erase_info_user *e, bool lock)
{
    uint64_t ebs;
    Window w;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!DeviceWindow(mtd, w))
        return Fail(EIO);
    if (!InWindow(e, w))
        return Fail(EINVAL);
    std::string file = StatePath(LockName(mtd));
    if (lock) {
        FILE *fp = fopen(file.c_str(), "we");
        if (!fp)
            return Fail(EIO);
        // Unlocking a device that has no lock file succeeds, hence ENOENT is no failure.
        fclose(fp);
    } else if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        return Fail(EIO);
    }
    return 0;
}

// The window moves over the chip as the kernel's partition table does: its bytes are then
// whatever the chip holds there.
int SetPartitionSize(PLAT_MTD *mtd, const VELM_MTD_PARTITION_SIZE *p)
{
    uint64_t ebs, flash;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!ReadSetting("flashsize", flash))
        return Fail(EINVAL);
    // The smaller of the configured flash size and the chip bounds the partition.
    flash = std::min(flash, ChipSize());
    // The end is what counts: offset 0x700000 with size 0x200000 ends at 0x900000 and is refused
    // on a flash of 0x800000.
    if (p->size == 0 || p->offset % ebs || p->size % ebs || (uint64_t)p->offset + p->size > flash)
        return Fail(EINVAL);
    if (!ChipSetWindow(mtd->number, p->offset, p->size))
        return Fail(EIO);
    return 0;
}

// Stores the highest byte first whatever the host's order: 0x12345678 becomes 12 34 56 78.
void PutBE32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Walks the 256-byte records from the start of the device's window until one bears the entry's
// name, changes three numbers in it and writes the whole record back.
int SetFisEntry(PLAT_MTD *mtd, const VELM_MTD_FIS_ENTRY *entry)
{
    // The name may fill all 16 bytes without a terminator; the extra byte supplies one for the
    // comparison.
    char want[17];
    memcpy(want, entry->name, 16);
    want[16] = '\0';
    Window w;
    if (!DeviceWindow(mtd, w))
        return Fail(EIO);
    unsigned char rec[kFisRecord];
    for (uint64_t at = 0;; at += kFisRecord) {
        // A record starting with 0xFF is erased and ends the table. The bound is tested before the
        // read, so a last piece shorter than a record is not read. A failed read also ends in
        // ENOENT.
        if (at + kFisRecord > w.size || !ChipRead(w.offset + at, rec, sizeof(rec)) ||
            rec[0] == 0xFF)
            return Fail(ENOENT);
        if (strncmp((const char *)rec, want, 16) != 0)
            continue;
        // Bytes 20 to 23, 28 to 31 and those from 36 on go back as they were read.
        PutBE32(rec + 16, entry->flash_base);
        PutBE32(rec + 24, entry->size);
        PutBE32(rec + 32, entry->data_length);
        if (!ChipWrite(w.offset + at, rec, sizeof(rec)))
            return Fail(EIO);
        return 0;
    }
}

// The whole-flash requests act on the devices 0 to 7 together and are issued on 0.
int MSysFormat(PLAT_MTD *mtd, const uint32_t *blocks)
{
    uint64_t ebs, flash;
    if (mtd->number != 0)
        return Fail(EINVAL);
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    // The upper limit applies only when a flashsize setting exists. With blocks of 0x20000, 64 of
    // them need 0x800000 bytes.
    if (*blocks == 0 || (ReadSetting("flashsize", flash) && *blocks * ebs > flash))
        return Fail(EINVAL);
    // The format erases the whole chip and leaves no partition.
    if (!ChipFill(0, ChipSize(), 0xFF))
        return Fail(EIO);
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        Window w;
        // A size of 0 empties the window and keeps its offset; devices without a window are passed
        // over.
        if (ChipWindow(i, w) && !ChipSetWindow(i, w.offset, 0))
            return Fail(EIO);
    }
    // Written once the chip and the windows are done, since MSysPartition takes this setting as
    // proof of a format and as the limit for its block counts.
    if (!WriteSetting("msysblocks", *blocks, false))
        return Fail(EIO);
    return 0;
}

int MSysPartition(PLAT_MTD *mtd, const uint32_t *counts)
{
    uint64_t ebs, blocks, total = 0;
    if (mtd->number != 0)
        return Fail(EINVAL);
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!ReadSetting("msysblocks", blocks))
        return Fail(EINVAL);  // not formatted
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i)
        total += counts[i];
    // Both limits are tested before anything changes, so ENOSPC leaves chip and windows as they
    // were.
    if (total > blocks || total * ebs > ChipSize())
        return Fail(ENOSPC);
    // The partitions lie back to back from the start of the chip. With blocks of 0x20000 and
    // counts 2 and 3, device 0 gets 0 to 0x40000 and device 1 gets 0x40000 to 0xA0000. A count of
    // 0 gives an empty window.
    uint64_t offset = 0;
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        uint64_t size = counts[i] * ebs;
        std::string dev = DevicePath(i);
        // Creates the device file if it is missing; without O_TRUNC an existing one keeps its
        // bytes here.
        int fd = open(dev.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail(EIO);
        close(fd);
        if (!ChipFill(offset, offset + size, 0xFF) || !ChipSetWindow(i, offset, size))
            return Fail(EIO);
        offset += size;
    }
    return 0;
}

// Bytes of the window up to the last one that is not erased.
uint64_t DataLength(const Window &w)
{
    uint64_t len = 0;
    std::vector<unsigned char> buf(64 * 1024);
    // Chunks are read forwards and each is searched backwards, a later hit replacing an earlier
    // one. If the last such byte lies at 0x10005, the second chunk finds it with k = 6 and the
    // length becomes 0x10006. A failed read ends the scan with the length found so far.
    for (uint64_t at = 0; at < w.size;) {
        size_t n = (size_t)std::min<uint64_t>(buf.size(), w.size - at);
        if (!ChipRead(w.offset + at, buf.data(), n))
            break;
        for (size_t k = n; k > 0; --k) {
            if (buf[k - 1] != 0xFF) {
                len = at + k;
                break;
            }
        }
        at += n;
    }
    return len;
}

int MSysGetInfo(PLAT_MTD *mtd, VELM_MSYS_PARTITION_INFO *info)
{
    if (mtd->number != 0)
        return Fail(EINVAL);
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        Window w;
        // Zeroed first, so a device without a window reports 0 for both. The caller's array must
        // have room for VELM_MSYS_PARTITIONS entries.
        info[i].size = 0;
        info[i].data_length = 0;
        if (!ChipWindow(i, w))
            continue;
        info[i].size = (uint32_t)w.size;
        info[i].data_length = (uint32_t)DataLength(w);
    }
    return 0;
}

}  // namespace

// Leaves the chip as a request interrupted midway would. A takeIn rule is handed to
// ChipTakeInPart; otherwise an erase does its first cut.part blocks, and other requests do
// nothing.
void CutIoctl(PLAT_MTD *mtd, unsigned long request, void *arg, const FaultRule &cut)
{
    uint64_t ebs;
    if (cut.takeIn) {
        ChipTakeInPart((uint64_t)cut.part);
    } else if (request == MEMERASE && arg && ChipPrepare() && EraseSize(ebs)) {
        erase_info_user e = *static_cast<const erase_info_user *>(arg);
        // With part 2 and blocks of 0x10000, a length of 0x50000 shrinks to 0x20000. The change is
        // made in a copy, so the caller's request stays as it was.
        e.length = (uint32_t)std::min<uint64_t>(e.length, (uint64_t)cut.part * ebs);
        if (e.length > 0)
            Erase(mtd, &e);
    }
}

// Gives nullptr for a request not listed. Journal appends the name to a string, so nullptr must
// not be passed on to it.
const char *RequestName(unsigned long request)
{
    switch (request) {
    case MEMGETINFO: return "MEMGETINFO";
    case MEMERASE: return "MEMERASE";
    case MEMLOCK: return "MEMLOCK";
    case MEMUNLOCK: return "MEMUNLOCK";
    case VELM_MTD_IOC_SET_PARTITION_SIZE: return "SETPARTSIZE";
    case VELM_MTD_IOC_SET_FIS_ENTRY: return "SETFISENTRY";
    case VELM_MTD_IOC_MSYS_FORMAT: return "MSYSFORMAT";
    case VELM_MTD_IOC_MSYS_PARTITION: return "MSYSPARTITION";
    case VELM_MTD_IOC_MSYS_GET_INFO: return "MSYSGETINFO";
    default: return nullptr;
    }
}

// The argument's type follows from the request, so the pointer must belong to that request; the
// cases must agree with those of SimIoctl.
std::string RequestArgs(unsigned long request, const void *arg)
{
    if (!arg)
        return "";
    switch (request) {
    case MEMERASE:
    case MEMLOCK:
    case MEMUNLOCK: {
        auto *e = static_cast<const erase_info_user *>(arg);
        return "start=" + Hex(e->start) + " length=" + Hex(e->length);
    }
    case VELM_MTD_IOC_SET_PARTITION_SIZE: {
        auto *p = static_cast<const VELM_MTD_PARTITION_SIZE *>(arg);
        return "offset=" + Hex(p->offset) + " size=" + Hex(p->size);
    }
    case VELM_MTD_IOC_SET_FIS_ENTRY: {
        auto *f = static_cast<const VELM_MTD_FIS_ENTRY *>(arg);
        // A name of 16 characters has no terminator, so its length is bounded.
        return "name=" + std::string(f->name, strnlen(f->name, 16)) + " flash_base=" +
               Hex(f->flash_base) + " size=" + Hex(f->size) + " data_length=" +
               Hex(f->data_length);
    }
    case VELM_MTD_IOC_MSYS_FORMAT:
        return "blocks=" + std::to_string(*static_cast<const uint32_t *>(arg));
    case VELM_MTD_IOC_MSYS_PARTITION: {
        auto *c = static_cast<const uint32_t *>(arg);
        std::string s = "blocks=";
        for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
            if (i)
                s += ',';
            s += std::to_string(c[i]);
        }
        return s;
    }
    default:
        return "";
    }
}

// Picks the handler and the type of its argument by request. The null test here is what lets the
// handlers use the pointer unchecked. They return 0, or -1 with errno set.
int SimIoctl(PLAT_MTD *mtd, unsigned long request, void *arg)
{
    if (!arg)
        return Fail(EFAULT);
    switch (request) {
    case MEMGETINFO: return GetInfo(mtd, arg);
    case MEMERASE: return Erase(mtd, static_cast<const erase_info_user *>(arg));
    case MEMLOCK: return Lock(mtd, static_cast<const erase_info_user *>(arg), true);
    case MEMUNLOCK: return Lock(mtd, static_cast<const erase_info_user *>(arg), false);
    case VELM_MTD_IOC_SET_PARTITION_SIZE:
        return SetPartitionSize(mtd, static_cast<const VELM_MTD_PARTITION_SIZE *>(arg));
    case VELM_MTD_IOC_SET_FIS_ENTRY:
        return SetFisEntry(mtd, static_cast<const VELM_MTD_FIS_ENTRY *>(arg));
    case VELM_MTD_IOC_MSYS_FORMAT: return MSysFormat(mtd, static_cast<const uint32_t *>(arg));
    case VELM_MTD_IOC_MSYS_PARTITION:
        return MSysPartition(mtd, static_cast<const uint32_t *>(arg));
    case VELM_MTD_IOC_MSYS_GET_INFO:
        return MSysGetInfo(mtd, static_cast<VELM_MSYS_PARTITION_INFO *>(arg));
    default:
        return Fail(ENOTTY);
    }
}

}  // namespace platsim
