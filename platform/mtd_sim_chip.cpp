// The one chip of the simulated flash: "/simflash/chip" holds every byte of the flash, each
// "/dev/mtdN" is a window (offset, size) onto it and a byte-exact mirror of that window, so
// that dd and cksum read what the updater wrote through any window.
//
// A mirror the layer wrote last carries a fixed modification time (kCleanTime). A write
// through the file by any other program gives it the time of that write: before the next
// request the chip takes in such a file's bytes, and every other window over them is
// refreshed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mtd_sim.hpp"

namespace platsim {

namespace {

constexpr struct timespec kCleanTime = {1, 0};

std::string ChipPath()
{
    return StatePath("chip");
}

std::string OffsetFile(int number)
{
    return "mtd" + std::to_string(number) + ".offset";
}

std::string SizeFile(int number)
{
    return "mtd" + std::to_string(number) + ".size";
}

bool PreadAll(int fd, void *buf, size_t n, uint64_t at)
{
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = pread(fd, p, n, (off_t)at);
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
        at += (uint64_t)r;
    }
    return true;
}

bool PwriteAll(int fd, const void *buf, size_t n, uint64_t at)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, (off_t)at);
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
        at += (uint64_t)w;
    }
    return true;
}

// The numbers N that have "/simflash/mtdN.offset", in order.
std::vector<int> WindowNumbers()
{
    std::vector<int> numbers;
    DIR *d = opendir(StatePath("").c_str());
    if (!d)
        return numbers;
    while (struct dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, "mtd", 3) != 0)
            continue;
        char *end = nullptr;
        long n = strtol(name + 3, &end, 10);
        if (end != name + 3 && n >= 0 && n < 1000 && strcmp(end, ".offset") == 0)
            numbers.push_back((int)n);
    }
    closedir(d);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool MirrorStat(int number, struct stat &st)
{
    return stat(DevicePath(number).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MirrorClean(const struct stat &st)
{
    return st.st_mtim.tv_sec == kCleanTime.tv_sec && st.st_mtim.tv_nsec == kCleanTime.tv_nsec;
}

// The chip, built from the device files on first use: 0xFF over the flash's size (or as far
// as the windows reach), each device's bytes at its offset.
bool BuildChip(const std::vector<Window> &windows)
{
    uint64_t size = 0;
    ReadSetting("flashsize", size);
    for (const Window &w : windows)
        size = std::max(size, w.offset + w.size);
    std::string tmp = ChipPath() + ".new";
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, (off_t)size) == 0 && ChipFillFd(fd, 0, size, 0xFF);
    close(fd);
    if (!ok || rename(tmp.c_str(), ChipPath().c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool ChipFillFd(int fd, uint64_t from, uint64_t to, unsigned char byte)
{
    std::vector<unsigned char> fill((size_t)std::min<uint64_t>(to > from ? to - from : 0, 1 << 20),
                                    byte);
    while (from < to) {
        size_t n = (size_t)std::min<uint64_t>(fill.size(), to - from);
        if (!PwriteAll(fd, fill.data(), n, from))
            return false;
        from += n;
    }
    return true;
}

std::vector<Window> ChipWindows()
{
    std::vector<Window> windows;
    for (int n : WindowNumbers()) {
        Window w;
        w.number = n;
        struct stat st;
        if (!ReadSetting(OffsetFile(n), w.offset))
            continue;
        if (!ReadSetting(SizeFile(n), w.size)) {
            if (!MirrorStat(n, st))
                continue;
            w.size = (uint64_t)st.st_size;
        }
        windows.push_back(w);
    }
    return windows;
}

bool ChipWindow(int number, Window &window)
{
    for (const Window &w : ChipWindows()) {
        if (w.number == number) {
            window = w;
            return true;
        }
    }
    return false;
}

uint64_t ChipSize()
{
    struct stat st;
    return stat(ChipPath().c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

bool ChipRead(uint64_t at, void *buf, size_t n)
{
    int fd = open(ChipPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = PreadAll(fd, buf, n, at);
    close(fd);
    return ok;
}

namespace {

// Marks a mirror as the layer's own, up to date with the chip.
bool MarkClean(int fd)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, kCleanTime};
    return futimens(fd, times) == 0;
}

// The open mirrors of the windows that cover some of [at, at + n), closed on the way out.
struct Mirrors {
    struct Open {
        int fd;
        Window w;
    };
    std::vector<Open> open;
    ~Mirrors()
    {
        for (const Open &m : open)
            close(m.fd);
    }
};

bool MirrorsOver(uint64_t at, size_t n, Mirrors &mirrors)
{
    for (const Window &w : ChipWindows()) {
        if (std::max(at, w.offset) >= std::min(at + n, w.offset + w.size))
            continue;
        int fd = open(DevicePath(w.number).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // a device the test removed
            return false;
        }
        mirrors.open.push_back({fd, w});
    }
    return true;
}

bool MirrorsWrite(const Mirrors &mirrors, uint64_t at, const unsigned char *bytes, size_t n)
{
    for (const Mirrors::Open &m : mirrors.open) {
        uint64_t from = std::max(at, m.w.offset), to = std::min(at + n, m.w.offset + m.w.size);
        if (!PwriteAll(m.fd, bytes + (from - at), (size_t)(to - from), from - m.w.offset))
            return false;
    }
    return true;
}

// Rewrites a mirror whole from the chip: its window's size, its window's bytes.
bool MirrorRefresh(const Window &w)
{
    int fd = open(DevicePath(w.number).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    std::vector<unsigned char> bytes((size_t)w.size);
    bool ok = ChipRead(w.offset, bytes.data(), bytes.size()) && ftruncate(fd, (off_t)w.size) == 0 &&
              PwriteAll(fd, bytes.data(), bytes.size(), 0) && MarkClean(fd);
    close(fd);
    return ok;
}

bool ChipStore(uint64_t at, const unsigned char *bytes, size_t n)
{
    int fd = open(ChipPath().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = PwriteAll(fd, bytes, n, at);
    close(fd);
    return ok;
}

// A device file written outside the layer: its bytes go onto the chip. A file cut shorter
// makes its window that long (a test's way of giving a device fewer bytes); bytes past the
// window's end are dropped, as the device stops there.
bool TakeIn(const Window &w, uint64_t chipSize, uint64_t limit = UINT64_MAX)
{
    std::string bytes;
    int fd = open(DevicePath(w.number).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    uint64_t size = ok ? std::min<uint64_t>((uint64_t)st.st_size, w.size) : 0;
    size = std::min(size, chipSize > w.offset ? chipSize - w.offset : 0);
    uint64_t taken = std::min(size, limit);
    bytes.resize((size_t)taken);
    ok = ok && PreadAll(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    if (!ok)
        return false;
    uint64_t recorded;
    if ((!ReadSetting(SizeFile(w.number), recorded) || recorded != size) &&
        !WriteSetting(SizeFile(w.number), size, true))
        return false;
    return ChipStore(w.offset, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

}  // namespace

bool ChipTakeInPart(uint64_t n)
{
    struct stat st;
    uint64_t chipSize = ChipSize();
    for (const Window &w : ChipWindows()) {
        if (MirrorStat(w.number, st) && !MirrorClean(st) && !TakeIn(w, chipSize, n))
            return false;
    }
    for (const Window &w : ChipWindows()) {
        if (!MirrorRefresh(w))
            return false;
    }
    return true;
}

bool ChipPrepare()
{
    std::vector<Window> windows = ChipWindows();
    struct stat st;
    bool built = false;
    if (stat(ChipPath().c_str(), &st) != 0) {
        if (errno != ENOENT || !BuildChip(windows))
            return false;
        built = true;  // every device file is then taken in
    }
    uint64_t chipSize = ChipSize();
    // Oldest first: where two written files overlap, the later write stands.
    std::vector<std::pair<struct timespec, Window>> written;
    bool stale = false;
    for (const Window &w : windows) {
        if (!MirrorStat(w.number, st))
            continue;
        if (built || !MirrorClean(st))
            written.push_back({st.st_mtim, w});
        else if ((uint64_t)st.st_size != w.size)
            stale = true;
    }
    std::sort(written.begin(), written.end(), [](const auto &a, const auto &b) {
        if (a.first.tv_sec != b.first.tv_sec)
            return a.first.tv_sec < b.first.tv_sec;
        return a.first.tv_nsec < b.first.tv_nsec;
    });
    for (const auto &[when, w] : written) {
        if (!TakeIn(w, chipSize))
            return false;
    }
    if (written.empty() && !stale)
        return true;
    for (const Window &w : ChipWindows()) {
        if (!MirrorRefresh(w))
            return false;
    }
    return true;
}

bool ChipWrite(uint64_t at, const void *buf, size_t n)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    Mirrors mirrors;
    // The mirrors first: a process stopped before the chip holds the bytes leaves files
    // that read as written by another program, which the next request takes in.
    if (!MirrorsOver(at, n, mirrors) || !MirrorsWrite(mirrors, at, bytes, n) ||
        !ChipStore(at, bytes, n))
        return false;
    for (const Mirrors::Open &m : mirrors.open) {
        if (!MarkClean(m.fd))
            return false;
    }
    return true;
}

bool ChipFill(uint64_t from, uint64_t to, unsigned char byte)
{
    std::vector<unsigned char> fill((size_t)std::min<uint64_t>(to > from ? to - from : 0, 1 << 20),
                                    byte);
    while (from < to) {
        size_t n = (size_t)std::min<uint64_t>(fill.size(), to - from);
        if (!ChipWrite(from, fill.data(), n))
            return false;
        from += n;
    }
    return true;
}

bool ChipSetWindow(int number, uint64_t offset, uint64_t size)
{
    if (!WriteSetting(OffsetFile(number), offset, true) ||
        !WriteSetting(SizeFile(number), size, true))
        return false;
    return MirrorRefresh(Window{number, offset, size});
}

}  // namespace platsim
