// The one chip of the simulated flash: "/simflash/chip" holds every byte of the flash, each
// "/dev/mtdN" is a window (offset, size) onto it and a byte-exact mirror of that window, so
// that dd and cksum read what the updater wrote through any window.
//
// A mirror the layer wrote last carries a fixed modification time (kCleanTime). A write
// through the file by any other program gives it the time of that write: before the next
// request the chip takes in such a file's bytes, and every other window over them gets
// them too. A request writes into the chip and each mirror over it only the bytes it
// changes; a mirror is rewritten whole only when its window moves or its length is not
// the window's. The chip and the mirrors stay open in the process's view
// (mtd_sim_view.cpp).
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
    if (const std::vector<int> *known = ViewNumbers())
        return *known;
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
    ViewKeepNumbers(numbers);
    return numbers;
}

bool MirrorStat(int number, struct stat &st)
{
    int fd = ViewMirror(number);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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
    ok = ok && rename(tmp.c_str(), ChipPath().c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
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
    int fd = ViewChip();
    return fd >= 0 && fstat(fd, &st) == 0 ? (uint64_t)st.st_size : 0;
}

bool ChipRead(uint64_t at, void *buf, size_t n)
{
    int fd = ViewChip();
    return fd >= 0 && PreadAll(fd, buf, n, at);
}

namespace {

// Marks a mirror as the layer's own, up to date with the chip.
bool MarkClean(int fd)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, kCleanTime};
    return futimens(fd, times) == 0;
}

// The part of [from, to) that window w covers, as chip addresses; empty when from == to.
void Overlap(const Window &w, uint64_t &from, uint64_t &to)
{
    from = std::max(from, w.offset);
    to = std::max(from, std::min(to, w.offset + w.size));
}

// The mirrors of the windows that cover some of [at, at + n), held open by the view.
struct Mirror {
    int fd;
    Window w;
};

bool MirrorsOver(uint64_t at, size_t n, std::vector<Mirror> &mirrors)
{
    for (const Window &w : ChipWindows()) {
        uint64_t from = at, to = at + n;
        Overlap(w, from, to);
        if (from == to)
            continue;
        int fd = ViewMirror(w.number);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // a device the test removed
            return false;
        }
        mirrors.push_back({fd, w});
    }
    return true;
}

bool MirrorsWrite(const std::vector<Mirror> &mirrors, uint64_t at, const unsigned char *bytes,
                  size_t n)
{
    for (const Mirror &m : mirrors) {
        uint64_t from = at, to = at + n;
        Overlap(m.w, from, to);
        if (!PwriteAll(m.fd, bytes + (from - at), (size_t)(to - from), from - m.w.offset))
            return false;
    }
    return true;
}

// Copies the chip's bytes of [from, to) into the mirror at its window's place.
bool MirrorCopy(const Mirror &m, uint64_t from, uint64_t to)
{
    std::vector<unsigned char> bytes((size_t)std::min<uint64_t>(to - from, 1 << 20));
    while (from < to) {
        size_t n = (size_t)std::min<uint64_t>(bytes.size(), to - from);
        if (!ChipRead(from, bytes.data(), n) ||
            !PwriteAll(m.fd, bytes.data(), n, from - m.w.offset))
            return false;
        from += n;
    }
    return true;
}

// Rewrites a mirror whole from the chip: its window's size, its window's bytes.
bool MirrorRefresh(const Window &w)
{
    int fd = ViewMirror(w.number);
    if (fd < 0)
        return errno == ENOENT;
    return ftruncate(fd, (off_t)w.size) == 0 && MirrorCopy({fd, w}, w.offset, w.offset + w.size) &&
           MarkClean(fd);
}

bool ChipStore(uint64_t at, const unsigned char *bytes, size_t n)
{
    int fd = ViewChip();
    return fd >= 0 && PwriteAll(fd, bytes, n, at);
}

// A device file written outside the layer: its bytes go onto the chip. A file cut shorter
// makes its window that long (a test's way of giving a device fewer bytes); bytes past the
// window's end are dropped, as the device stops there.
// Its bytes are then on the chip over [w.offset, w.offset + taken); of a dd cut off, only
// the first limit bytes are.
bool TakeIn(const Window &w, uint64_t chipSize, uint64_t &taken, uint64_t limit = UINT64_MAX)
{
    std::string bytes;
    int fd = ViewMirror(w.number);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    uint64_t size = ok ? std::min<uint64_t>((uint64_t)st.st_size, w.size) : 0;
    size = std::min(size, chipSize > w.offset ? chipSize - w.offset : 0);
    bytes.resize((size_t)std::min(size, limit));
    if (!ok || !PreadAll(fd, bytes.data(), bytes.size(), 0))
        return false;
    uint64_t recorded;
    if ((!ReadSetting(SizeFile(w.number), recorded) || recorded != size) &&
        !WriteSetting(SizeFile(w.number), size, true))
        return false;
    taken = bytes.size();
    return ChipStore(w.offset, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// One device file written outside the layer, as the chip took it in.
struct Taken {
    int number;
    uint64_t from, to;
};

// After the take-in: each mirror gets the chip's bytes where another file was taken in over
// its window, a file taken in gets its window's length, and a mirror whose length is not
// its window's is rewritten whole.
bool MirrorsAfterTakeIn(const std::vector<Taken> &taken)
{
    for (const Window &w : ChipWindows()) {
        struct stat st;
        if (!MirrorStat(w.number, st))
            continue;
        bool written = !MirrorClean(st);
        if (!written && (uint64_t)st.st_size != w.size) {
            if (!MirrorRefresh(w))
                return false;
            continue;
        }
        Mirror m{ViewMirror(w.number), w};
        if (written && (uint64_t)st.st_size > w.size && ftruncate(m.fd, (off_t)w.size) != 0)
            return false;
        bool copied = false;
        for (const Taken &t : taken) {
            uint64_t from = t.from, to = t.to;
            Overlap(w, from, to);
            if (t.number == w.number || from == to)
                continue;
            if (!MirrorCopy(m, from, to))
                return false;
            copied = true;
        }
        if ((written || copied) && !MarkClean(m.fd))
            return false;
    }
    return true;
}

}  // namespace

bool ChipTakeInPart(uint64_t n)
{
    ViewCheck();
    struct stat st;
    uint64_t chipSize = ChipSize();
    for (const Window &w : ChipWindows()) {
        uint64_t taken = 0;
        if (MirrorStat(w.number, st) && !MirrorClean(st) && !TakeIn(w, chipSize, taken, n))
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
    ViewCheck();
    std::vector<Window> windows = ChipWindows();
    struct stat st;
    bool built = false;
    if (ViewChip() < 0) {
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
    if (written.empty() && !stale)
        return true;
    std::sort(written.begin(), written.end(), [](const auto &a, const auto &b) {
        if (a.first.tv_sec != b.first.tv_sec)
            return a.first.tv_sec < b.first.tv_sec;
        return a.first.tv_nsec < b.first.tv_nsec;
    });
    std::vector<Taken> taken;
    for (const auto &[when, w] : written) {
        uint64_t n = 0;
        if (!TakeIn(w, chipSize, n))
            return false;
        taken.push_back({w.number, w.offset, w.offset + n});
    }
    return MirrorsAfterTakeIn(taken);
}

bool ChipWrite(uint64_t at, const void *buf, size_t n)
{
    const auto *bytes = static_cast<const unsigned char *>(buf);
    std::vector<Mirror> mirrors;
    // The mirrors first: a process stopped before the chip holds the bytes leaves files
    // that read as written by another program, which the next request takes in.
    if (!MirrorsOver(at, n, mirrors) || !MirrorsWrite(mirrors, at, bytes, n) ||
        !ChipStore(at, bytes, n))
        return false;
    for (const Mirror &m : mirrors) {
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
    Window was;
    bool moves = !ChipWindow(number, was) || was.offset != offset || was.size != size;
    if (!WriteSetting(OffsetFile(number), offset, true) ||
        !WriteSetting(SizeFile(number), size, true))
        return false;
    // A window that stays keeps its mirror, which holds its bytes already.
    return !moves || MirrorRefresh(Window{number, offset, size});
}

}  // namespace platsim
