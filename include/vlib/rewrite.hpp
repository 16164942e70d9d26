// Internal C++ helpers of the library: stream holders and the rewrite protocol
// (temporary file beside the target, synced, owner and mode kept, renamed over it).
#ifndef VLIB_REWRITE_HPP
#define VLIB_REWRITE_HPP

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

struct VLIB_CHANGE_SET;

namespace vlib {

struct FileCloser {
    void operator()(FILE *fp) const { if (fp) fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

/* Reads one whole line (with its line feed, if any) into line.
 * Returns false at the end of the file or on a read error (ferror tells which). */
bool ReadLine(FILE *fp, std::string &line);

/* Reads a file descriptor in large blocks and hands out its lines as views (line feed
 * included, if any), so that a reader scans the bytes once with memchr and copies only
 * the lines it keeps. Lines of any length are whole. A view is valid until the next call. */
class LineScanner {
public:
    /* cbHint: the file's size, if known; a file that fits is read in one request. */
    explicit LineScanner(int fd, long long cbHint = 0);
    ~LineScanner();
    LineScanner(const LineScanner &) = delete;
    LineScanner &operator=(const LineScanner &) = delete;

    /* False at the end of the file or on a read error (Failed tells which); throws
     * std::bad_alloc when a line does not fit in memory. */
    bool Next(std::string_view &line) { return NextBuffered(line) || NextAfterFill(line); }
    /* The next line when it lies whole in what was read already; false (nothing read,
     * no view changed) when the next call of Next would read. A line handed out by this
     * call directly follows the one before it in memory. */
    bool NextBuffered(std::string_view &line)
    {
        const void *nl = scanned_ < end_ ? memchr(buf_ + scanned_, '\n', end_ - scanned_) : nullptr;
        if (!nl)
            return false;
        size_t stop = (size_t)(static_cast<const char *>(nl) - buf_) + 1;
        line = std::string_view(buf_ + begin_, stop - begin_);
        begin_ = scanned_ = stop;
        return true;
    }
    bool Failed() const { return failed_; }

private:
    bool Fill();
    bool NextAfterFill(std::string_view &line);
    int fd_;
    char *buf_ = nullptr;
    size_t cap_ = 0, begin_ = 0, end_ = 0, scanned_ = 0;
    bool eof_ = false, failed_ = false;
};

/* fsync of the folder that holds path (its part before the last '/'): a name made, renamed
 * or removed there lasts a power cut only after it. False when it cannot be opened or synced. */
bool SyncFolderHolding(const std::string &path);

/* Writes all of text; false on failure. */
bool WriteAll(FILE *fp, std::string_view text);

/* Appends bytes in place at the end of the regular file open on fd (end: its size before)
 * and syncs it. When a write or the sync fails (a full file system half-way), the file is
 * cut back to end, so that no part of the bytes stays for the next append to complete.
 * False with errno of the failure. */
bool AppendWhole(int fd, off_t end, std::string_view bytes);

/* Puts text under name in the folder dirFd whole or not at all: written to a new file of
 * mode 0644 beside it, synced, renamed over name, the folder synced. 0, or -1 with errno
 * (the old file, if any, left as it was). */
int WriteWholeAt(int dirFd, const std::string &name, std::string_view text);

class TempRewrite {
public:
    explicit TempRewrite(const char *szTarget) : target_(szTarget) {}
    ~TempRewrite() { Abort(); }
    TempRewrite(const TempRewrite &) = delete;
    TempRewrite &operator=(const TempRewrite &) = delete;

    /* Creates the temporary file "<target>.XXXXXX". The new file takes the owner and
     * mode of pOld, or the caller's ids and mode 0644 when pOld is null.
     * 0 on success, -1 with 0x0900 set. */
    int Open(const struct stat *pOld);
    FILE *Out() const { return out_; }
    /* Flush, fsync, fchown, fchmod, close (0x0B00), rename over the target (0x2800); a
     * target an open change set takes (VLIBCChangeSetRoute) is put in place by the set. A
     * target in /tmp while others may write it is recorded as made first (0x0B00). */
    int Commit();
    /* Closes and removes the temporary file; the target stays as it was. */
    void Abort();

private:
    int CommitInSet(VLIB_CHANGE_SET &set);
    std::string target_;
    std::string temp_;
    FILE *out_ = nullptr;
    std::unique_ptr<char[]> outBuf_;  // the stream's buffer: few, large writes
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t mode_ = 0644;
};

/* Makes the file szFile holding text, synced with its folder, unless something stands at its
 * name (never replaced or written through); in /tmp while others may write it, recorded as
 * made before its name appears (mode 0644), elsewhere with the caller's ids and 0666 less the
 * umask. 1 made, 0 something stands there, -1 failed with nothing left (0x0900, 0x0B00). */
int MakeNewFile(const char *szFile, std::string_view text);

/* Replaces a file whole with text through a TempRewrite (the old file's owner and mode
 * kept; a new file gets the caller's ids and 0644); a failure leaves the old file.
 * 0 / -1 (0x0900, 0x0B00, 0x2800). */
int ReplaceFile(const char *szTarget, std::string_view text);

}  // namespace vlib

#endif
