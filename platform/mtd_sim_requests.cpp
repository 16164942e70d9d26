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

static std::string LockFile(const PLAT_MTD *mtd)
{
    return StatePath("mtd" + std::to_string(mtd->number) + ".locked");
}

bool IsLocked(const PLAT_MTD *mtd)
{
    return access(LockFile(mtd).c_str(), F_OK) == 0;
}

namespace {

constexpr size_t kFisRecord = 256;

std::string Hex(uint64_t v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%llx", (unsigned long long)v);
    return buf;
}

bool DeviceSize(int fd, uint64_t &size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    size = (uint64_t)st.st_size;
    return true;
}

bool EraseSize(uint64_t &ebs)
{
    return ReadSetting("erasesize", ebs) && ebs > 0 && ebs <= 0x40000000ULL;
}


// Writes 0xFF over [from, to) of the file.
bool FillErased(int fd, uint64_t from, uint64_t to)
{
    static const std::vector<unsigned char> ff(1024 * 1024, 0xFF);
    while (from < to) {
        size_t n = (size_t)std::min<uint64_t>(ff.size(), to - from);
        ssize_t w = pwrite(fd, ff.data(), n, (off_t)from);
        if (w <= 0)
            return false;
        from += (uint64_t)w;
    }
    return true;
}

// Resizes the file to size; new bytes read as erased flash.
bool ResizeErased(int fd, uint64_t size)
{
    uint64_t old;
    if (!DeviceSize(fd, old) || ftruncate(fd, (off_t)size) != 0)
        return false;
    return size <= old || FillErased(fd, old, size);
}

// start and length within the device.
bool InDevice(const erase_info_user *e, uint64_t size)
{
    return (uint64_t)e->start + e->length <= size;
}

int GetInfo(PLAT_MTD *mtd, void *arg)
{
    uint64_t ebs, size;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!DeviceSize(mtd->fd, size) || size > UINT32_MAX)
        return Fail(EIO);
    mtd_info_user info;
    memset(&info, 0, sizeof(info));
    info.type = MTD_NORFLASH;
    info.flags = MTD_CAP_NORFLASH;
    info.size = (uint32_t)size;
    info.erasesize = (uint32_t)ebs;
    info.writesize = 1;
    memcpy(arg, &info, sizeof(info));
    return 0;
}

int Erase(PLAT_MTD *mtd, const erase_info_user *e)
{
    uint64_t ebs, size;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!DeviceSize(mtd->fd, size))
        return Fail(EIO);
    if (e->length == 0 || e->start % ebs || e->length % ebs || !InDevice(e, size))
        return Fail(EINVAL);
    if (IsLocked(mtd))
        return Fail(EPERM);
    if (!FillErased(mtd->fd, e->start, (uint64_t)e->start + e->length))
        return Fail(EIO);
    return 0;
}

int Lock(PLAT_MTD *mtd, const erase_info_user *e, bool lock)
{
    uint64_t ebs, size;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!DeviceSize(mtd->fd, size))
        return Fail(EIO);
    if (!InDevice(e, size))
        return Fail(EINVAL);
    std::string file = LockFile(mtd);
    if (lock) {
        FILE *fp = fopen(file.c_str(), "we");
        if (!fp)
            return Fail(EIO);
        fclose(fp);
    } else if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        return Fail(EIO);
    }
    return 0;
}

int SetPartitionSize(PLAT_MTD *mtd, const VELM_MTD_PARTITION_SIZE *p)
{
    uint64_t ebs, flash;
    if (!EraseSize(ebs))
        return Fail(ENOTTY);
    if (!ReadSetting("flashsize", flash))
        return Fail(EINVAL);
    if (p->size == 0 || p->offset % ebs || p->size % ebs || (uint64_t)p->offset + p->size > flash)
        return Fail(EINVAL);
    std::string offsetFile = "mtd" + std::to_string(mtd->number) + ".offset";
    if (!ResizeErased(mtd->fd, p->size) || !WriteSetting(offsetFile, p->offset, true))
        return Fail(EIO);
    return 0;
}

void PutBE32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

int SetFisEntry(PLAT_MTD *mtd, const VELM_MTD_FIS_ENTRY *entry)
{
    char want[17];
    memcpy(want, entry->name, 16);
    want[16] = '\0';
    unsigned char rec[kFisRecord];
    for (off_t at = 0;; at += (off_t)kFisRecord) {
        ssize_t n = pread(mtd->fd, rec, sizeof(rec), at);
        if (n != (ssize_t)sizeof(rec) || rec[0] == 0xFF)
            return Fail(ENOENT);
        if (strncmp((const char *)rec, want, 16) != 0)
            continue;
        PutBE32(rec + 16, entry->flash_base);
        PutBE32(rec + 24, entry->size);
        PutBE32(rec + 32, entry->data_length);
        if (pwrite(mtd->fd, rec, sizeof(rec), at) != (ssize_t)sizeof(rec))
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
    if (*blocks == 0 || (ReadSetting("flashsize", flash) && *blocks * ebs > flash))
        return Fail(EINVAL);
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        if (truncate(DevicePath(i).c_str(), 0) != 0 && errno != ENOENT)
            return Fail(EIO);
    }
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
    if (total > blocks)
        return Fail(ENOSPC);
    uint64_t offset = 0;
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        int fd = i == 0 ? mtd->fd : open(DevicePath(i).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail(EIO);
        bool ok = ftruncate(fd, 0) == 0 && ResizeErased(fd, counts[i] * ebs);
        if (i != 0)
            close(fd);
        if (!ok || !WriteSetting("mtd" + std::to_string(i) + ".offset", offset, true))
            return Fail(EIO);
        offset += counts[i] * ebs;
    }
    return 0;
}

// Bytes up to the last one that is not erased.
uint64_t DataLength(int fd)
{
    uint64_t size, len = 0;
    if (!DeviceSize(fd, size))
        return 0;
    std::vector<unsigned char> buf(64 * 1024);
    for (uint64_t at = 0; at < size;) {
        ssize_t n = pread(fd, buf.data(), buf.size(), (off_t)at);
        if (n <= 0)
            break;
        for (ssize_t k = n; k > 0; --k) {
            if (buf[k - 1] != 0xFF) {
                len = at + (uint64_t)k;
                break;
            }
        }
        at += (uint64_t)n;
    }
    return len;
}

int MSysGetInfo(PLAT_MTD *mtd, VELM_MSYS_PARTITION_INFO *info)
{
    if (mtd->number != 0)
        return Fail(EINVAL);
    for (int i = 0; i < VELM_MSYS_PARTITIONS; ++i) {
        int fd = i == 0 ? mtd->fd : open(DevicePath(i).c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t size = 0;
        info[i].size = 0;
        info[i].data_length = 0;
        if (fd < 0)
            continue;
        if (DeviceSize(fd, size)) {
            info[i].size = (uint32_t)size;
            info[i].data_length = (uint32_t)DataLength(fd);
        }
        if (i != 0)
            close(fd);
    }
    return 0;
}

}  // namespace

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
