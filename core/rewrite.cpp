// The rewrite protocol shared by every file rewriter of the library.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>

#include "change_set_int.hpp"
#include "file_root_owned.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace vlib {

namespace {
// One growing line buffer for the process; getdelim scans the stream's own buffer.
struct LineBuffer {
    char *data = nullptr;
    size_t size = 0;
    ~LineBuffer() { free(data); }
};
thread_local LineBuffer gLineBuffer;
}  // namespace

bool SyncFolderHolding(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

bool ReadLine(FILE *fp, std::string &line)
{
    ssize_t n = getdelim(&gLineBuffer.data, &gLineBuffer.size, '\n', fp);
    if (n <= 0) {
        line.clear();
        // Out of memory is neither the end nor a read error: do not let a rewriter
        // mistake it for the end of the file and cut the file short.
        if (!feof(fp) && !ferror(fp))
            throw std::bad_alloc();
        return false;
    }
    line.assign(gLineBuffer.data, (size_t)n);
    return true;
}

namespace {
constexpr size_t kScanBlock = 64 * 1024;
// Files up to this size are read in one request into a buffer the thread keeps, so that
// reading a settings file again costs neither an allocation nor fresh pages.
constexpr size_t kKeptBuffer = 2 * 1024 * 1024;
struct KeptBuffer {
    char *data = nullptr;
    size_t size = 0;
    ~KeptBuffer() { free(data); }
};
thread_local KeptBuffer gKept;
}  // namespace

LineScanner::LineScanner(int fd, long long cbHint) : fd_(fd)
{
    // The kept buffer serves one scanner at a time; a nested one allocates its own.
    if (gKept.data) {
        buf_ = gKept.data;
        cap_ = gKept.size;
        gKept.data = nullptr;
        gKept.size = 0;
    }
    size_t want = cbHint > 0 && (unsigned long long)cbHint < kKeptBuffer ? (size_t)cbHint + 1 : 0;
    if (want > cap_) {
        char *p = static_cast<char *>(realloc(buf_, want));
        if (p) {
            buf_ = p;
            cap_ = want;
        }
    }
}

LineScanner::~LineScanner()
{
    if (buf_ && cap_ <= kKeptBuffer && !gKept.data) {
        gKept.data = buf_;
        gKept.size = cap_;
        return;
    }
    free(buf_);
}

// Moves the unread bytes to the front, grows the buffer when a line fills it, and
// reads as much more as fits. False at the end of the file or on a read error.
bool LineScanner::Fill()
{
    if (eof_ || failed_)
        return false;
    if (begin_ > 0) {
        memmove(buf_, buf_ + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    // A full buffer holds part of one line: it doubles. Any free room is read into, so
    // the request that finds the end of a file read whole costs no growth.
    if (end_ == cap_ || cap_ < kScanBlock) {
        size_t cap = cap_ < kScanBlock ? kScanBlock : 2 * cap_;
        char *p = static_cast<char *>(realloc(buf_, cap));
        if (!p)
            throw std::bad_alloc();
        buf_ = p;
        cap_ = cap;
    }
    for (;;) {
        ssize_t n = read(fd_, buf_ + end_, cap_ - end_);
        if (n > 0) {
            end_ += (size_t)n;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed_ = true;
        else
            eof_ = true;
        return false;
    }
}

bool LineScanner::NextAfterFill(std::string_view &line)
{
    scanned_ = end_;
    while (Fill()) {
        const void *nl = memchr(buf_ + scanned_, '\n', end_ - scanned_);
        if (nl) {
            size_t stop = (size_t)(static_cast<const char *>(nl) - buf_) + 1;
            line = std::string_view(buf_ + begin_, stop - begin_);
            begin_ = scanned_ = stop;
            return true;
        }
        scanned_ = end_;
    }
    if (failed_ || begin_ == end_) {
        line = std::string_view();
        return false;
    }
    // The last line lacks its line feed.
    line = std::string_view(buf_ + begin_, end_ - begin_);
    begin_ = scanned_ = end_;
    return true;
}

bool WriteAll(FILE *fp, std::string_view text)
{
    return text.empty() || fwrite_unlocked(text.data(), 1, text.size(), fp) == text.size();
}

bool AppendWhole(int fd, off_t end, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, end + (off_t)done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    if (done == bytes.size() && fsync(fd) == 0)
        return true;
    const int err = errno;
    if (ftruncate(fd, end) == 0)
        fsync(fd);
    errno = err;
    return false;
}

int WriteWholeAt(int dirFd, const std::string &name, std::string_view text)
{
    std::string temp;
    UniqueFd fd(MakeTempAt(dirFd, ".new.", 0644, temp));
    if (!fd.Ok())
        return -1;
    bool ok = fchmod(fd.Get(), 0644) == 0 && write(fd.Get(), text.data(), text.size()) == (ssize_t)text.size() &&
              fsync(fd.Get()) == 0 && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
    if (!ok) {
        int err = errno;
        unlinkat(dirFd, temp.c_str(), 0);
        errno = err;
        return -1;
    }
    fsync(dirFd);
    return 0;
}

int TempRewrite::Open(const struct stat *pOld)
{
    if (pOld) {
        uid_ = pOld->st_uid;
        gid_ = pOld->st_gid;
        mode_ = pOld->st_mode & 07777;
    } else {
        uid_ = getuid();
        gid_ = getgid();
        mode_ = 0644;
    }
    if (target_.size() + 7 > 4095) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string tmpl = target_ + ".XXXXXX";
    out_ = VLIBCFileTempfileOpen(tmpl.data());
    if (!out_)
        return -1;
    temp_ = tmpl;
    outBuf_.reset(new (std::nothrow) char[kScanBlock]);
    if (outBuf_)
        setvbuf(out_, outBuf_.get(), _IOFBF, kScanBlock);
    return 0;
}

int TempRewrite::Commit()
{
    if (!out_) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    int fd = fileno(out_);
    if (fflush(out_) != 0 || fsync(fd) != 0 || fchown(fd, uid_, gid_) != 0 ||
        fchmod(fd, mode_) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        Abort();
        return -1;
    }
    if (VLIB_CHANGE_SET *pSet = ChangeSetRouteOf(target_))
        return CommitInSet(*pSet);
    FILE *fp = out_;
    out_ = nullptr;
    if (fclose(fp) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        Abort();
        return -1;
    }
    /* In /tmp the new file is recorded as the system's before its name appears there; below
     * it the file it replaces stays known while another name is left to it. */
    if (walk::RenameKnown(temp_, target_) != 0) {
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_WRITE : VLIB_ERR_RENAME);
        Abort();
        return -1;
    }
    temp_.clear();
    // The new name lasts a power cut only once its folder is synced.
    if (!SyncFolderHolding(target_)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}

/* The new content becomes a change of the set that takes this target's rewrites. */
int TempRewrite::CommitInSet(VLIB_CHANGE_SET &set)
{
    std::string bytes;
    const bool read = lseek(fileno(out_), 0, SEEK_SET) == 0 && ReadRest(fileno(out_), bytes);
    Abort();
    if (!read)
        return -1;
    return VLIBCChangeSetStage(&set, target_.c_str(), bytes.data(), bytes.size(), (int)mode_) == 0 &&
                   VLIBCChangeSetApply(&set) == 0
               ? 0
               : -1;
}

void TempRewrite::Abort()
{
    if (out_) {
        fclose(out_);
        out_ = nullptr;
    }
    if (!temp_.empty()) {
        walk::UnlinkKnown(temp_);
        temp_.clear();
    }
}

namespace {

/* MakeNewFile in /tmp: made and recorded under the makers' lock. */
int MakeNewRecorded(int dirFd, const std::string &name, std::string_view text)
{
    walk::MakersLock makers(dirFd);
    if (!makers.Ok()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (makers.Make(dirFd, name, 0644, text) == 0)
        return 1;
    if (errno == EEXIST)
        return 0;
    VLIB_ERR(VLIB_ERR_WRITE);
    return -1;
}

}  // namespace

int MakeNewFile(const char *szFile, std::string_view text)
{
    std::string folder, name;
    UniqueFd dir(FolderAndName(szFile, folder, name) ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (dir.Ok() && walk::KnownByRecords(dir.Get()))
        return MakeNewRecorded(dir.Get(), name, text);
    FILE *fp = fopen(szFile, "wxe");
    if (!fp) {
        if (errno == EEXIST)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    bool ok = WriteAll(fp, text) && fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    if (fclose(fp) != 0)
        ok = false;
    if (!ok) {
        unlink(szFile);
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    // The new name lasts a power cut only once its folder is synced.
    if (!SyncFolderHolding(szFile)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 1;
}

int ReplaceFile(const char *szTarget, std::string_view text)
{
    /* The owner and mode of the file replaced, never of one a link at the name points to:
     * the link itself is what the new file replaces. */
    struct stat old;
    const bool hasOld = lstat(szTarget, &old) == 0 && S_ISREG(old.st_mode);
    TempRewrite out(szTarget);
    if (out.Open(hasOld ? &old : nullptr) != 0)
        return -1;
    if (!WriteAll(out.Out(), text)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return out.Commit();
}

}  // namespace vlib
