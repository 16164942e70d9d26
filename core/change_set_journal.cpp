// The change set's journal lines, digests and file-system calls.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/walk.hpp"

namespace vlib {

namespace {

int RenameAt2(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

}  // namespace

// The initializers are positional and must keep the order of the fields in ChangeSetCalls.
ChangeSetCalls gChangeSetCalls = {write, fsync, RenameAt2, link, read};

ContentDigest DigestOf(std::string_view bytes)
{
    ContentDigest d;
    d.size = bytes.size();
    d.fnv = 1469598103934665603ull;
    // Unsigned, so a byte such as 0xFF enters as 255 and is not sign-extended over the whole hash.
    // Empty input leaves size 0 and the start value.
    for (unsigned char c : bytes) {
        d.fnv ^= c;
        d.fnv *= 1099511628211ull;
    }
    return d;
}

// Sets out and *pOwner only when it returns 1. O_NONBLOCK lets a FIFO open without waiting for a
// writer, so that the S_ISREG test can refuse it.
int DigestOfFile(const std::string &path, ContentDigest &out, uid_t *pOwner)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok() && errno == ENOENT)
        return 0;
    struct stat st;
    // O_NOFOLLOW reports a link at the end of the path as ELOOP, and opening a socket gives ENXIO:
    // something is there, but not a regular file.
    if (!fd.Ok() && (errno == ELOOP || errno == ENXIO)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -2;
    }
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -2;
    }
    std::string bytes;
    if (!ReadRest(fd.Get(), bytes))
        return -1;
    out = DigestOf(bytes);
    if (pOwner)
        *pOwner = st.st_uid;
    return 1;
}

// Appends to out without clearing it; after a failure out keeps the bytes read so far.
bool ReadRest(int fd, std::string &out)
{
    char buf[16384];
    for (;;) {
        ssize_t n = gChangeSetCalls.read(fd, buf, sizeof(buf));
        if (n > 0) {
            out.append(buf, (size_t)n);
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            VLIB_ERR(VLIB_ERR_READ);
            return false;
        }
    }
}

// Goes on after a short write: if 60 of 100 bytes are taken, the next call starts at byte 60 with
// 40 left. A result of 0 counts as failure, which keeps the loop from spinning. No error code is
// set here; JournalAppend sets it.
bool WriteWhole(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = gChangeSetCalls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

bool SyncFolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Ok() && gChangeSetCalls.fsync(fd.Get()) == 0;
}

uint64_t JournalNonce()
{
    uint64_t nonce = 0;
    if (getrandom(&nonce, sizeof(nonce), 0) != (ssize_t)sizeof(nonce)) {
        // Without random bytes, the clock and the process id are mixed, so that journals of
        // different processes or moments still tend to differ.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        nonce = ((uint64_t)now.tv_sec << 32) ^ (uint64_t)now.tv_nsec ^ ((uint64_t)getpid() << 48);
    }
    return nonce;
}

std::string JournalHeader(uint64_t nonce)
{
    // The nonce is padded to 16 digits, so the header is 35 bytes long whatever its value.
    char line[64];
    snprintf(line, sizeof(line), "velm-change-set 3 %016llx\n", (unsigned long long)nonce);
    return line;
}

uint64_t RecordCheck(uint64_t nonce, std::string_view text)
{
    uint64_t h = 1469598103934665603ull;
    // The nonce goes in first, highest byte first by shifts, so the result does not depend on the
    // machine's byte order. The same text thus checks differently in a journal with another nonce.
    for (int shift = 56; shift >= 0; shift -= 8) {
        h ^= (nonce >> shift) & 0xFF;
        h *= 1099511628211ull;
    }
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string JournalLine(uint64_t nonce, off_t at, const std::vector<std::string> &fields)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        for (unsigned char c : fields[i]) {
            // Tabs and line ends inside a field are escaped, so raw ones only separate fields and
            // records; '%' itself becomes %25, which keeps the escapes unambiguous. Bytes from
            // 0x80 up pass unchanged.
            if (c == '%' || c < 0x20 || c == 0x7F) {
                line += '%';
                line += kHex[c >> 4];
                line += kHex[c & 0xF];
            } else {
                line += (char)c;
            }
        }
    }
    // The offset is added before the check is computed, so the check covers it too. Fields "S" and
    // "a<tab>b" at offset 35 give S, a%09b, 35 and the 16-digit check, parted by tabs.
    line += '\t' + std::to_string((long long)at);
    char check[20];
    snprintf(check, sizeof(check), "\t%016llx\n", (unsigned long long)RecordCheck(nonce, line));
    return line + check;
}

bool JournalAppend(int fd, const std::string &lines)
{
    // The sync comes before success is reported, so a caller acts only on records that have
    // reached the disk.
    if (!WriteWhole(fd, lines) || gChangeSetCalls.fsync(fd) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

bool JournalAppendRecords(int fd, uint64_t nonce, const std::vector<std::vector<std::string>> &records)
{
    // Taken once, before the write: two records appended right after the 35-byte header both note
    // 35.
    const off_t at = lseek(fd, 0, SEEK_END);
    if (at < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    std::string lines;
    for (const std::vector<std::string> &fields : records)
        lines += JournalLine(nonce, at, fields);
    return JournalAppend(fd, lines);
}

void ChangeSetFail(VLIB_CHANGE_SET &set, off_t upTo)
{
    if (set.failed)
        return;
    // Marked before the undo, so a second failure returns at the top and later steps are refused.
    set.failed = true;
    const int code = VLIBCErrGet();
    const char *file = VLIBCErrFileGet();
    const int line = VLIBCErrLineGet();
    // When the undo fails, the descriptor stays open; VLIBCChangeSetAbort takes that as the sign
    // to try the undo again.
    if (ChangeSetUndo(set.journal, upTo) == 0) {
        close(set.journalFd);
        set.journalFd = -1;
    }
    // The caller reports the failure that started this, not the undo's.
    VLIBCErrSetEx(code, file, line);
}

// Undoes nothing itself, so a put-back must come first. The lock is released only after the
// journal is closed, and pSet is invalid afterwards.
void ChangeSetFree(VLIB_CHANGE_SET *pSet)
{
    ChangeSetRoutesEnd(pSet);
    if (pSet->journalFd >= 0)
        close(pSet->journalFd);
    if (pSet->lockRequest)
        VLIBCFileUnlock(LockMask(pSet->lockRequest));
    delete pSet;
}

}  // namespace vlib
