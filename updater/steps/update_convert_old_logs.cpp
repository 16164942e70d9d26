// The old event logs, rings of fixed-layout records, become text logs in /var/log/velmlog.
// The lines are appended to a text log that exists. An old log goes only once it was read
// without an error and its lines, the text log's name and the folder made for it are durable;
// its removal is made durable too, so that no later run converts it again.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/rewrite.hpp"

namespace {

const char *const kLogs[] = {"velmsys", "velmconn", "velmbackup", "velmcopy", "velmnetbkp",
                             "velmsur"};
const char kLogDir[] = "/var/log/velmlog";
constexpr off_t kRecordArea = 16;

// How the walk of one part ended.
enum class Stop { kEnd, kAll };

bool ReadBe32(FILE *in, int32_t &value)
{
    unsigned char b[4];
    if (fread(b, 1, sizeof(b), in) != sizeof(b))
        return false;
    value = (int32_t)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 |
                      (uint32_t)b[3]);
    return true;
}

constexpr off_t kNoLimit = std::numeric_limits<off_t>::max();

// Converts the records from offset from on whose length field starts before limit. A length of 1 ends the part, and with stopOnOne the
// whole log; a length of 0, the end of the file or a short read end the part.
Stop WalkPart(FILE *in, FILE *out, off_t from, off_t limit, bool stopOnOne)
{
    if (fseeko(in, from, SEEK_SET) != 0)
        return Stop::kEnd;
    std::vector<unsigned char> body;
    for (off_t at = from; at < limit;) {
        unsigned char len[2];
        if (fread(len, 1, sizeof(len), in) != sizeof(len))
            break;
        size_t cbRecord = (size_t)len[0] << 8 | len[1];
        if (cbRecord == 1 && stopOnOne)
            return Stop::kAll;
        if (cbRecord < 2)
            break;
        body.resize(cbRecord - 2);
        if (!body.empty() && fread(body.data(), 1, body.size(), in) != body.size())
            break;
        ConvertOldLogRecord(out, body.data(), body.size());
        at += (off_t)cbRecord;
    }
    return Stop::kEnd;
}

void ConvertRecords(FILE *in, FILE *out)
{
    int32_t start = 0, end = 0;
    if (fseeko(in, 8, SEEK_SET) != 0 || !ReadBe32(in, start) || !ReadBe32(in, end))
        return;
    if (end >= start) {
        WalkPart(in, out, start, end, false);
        return;
    }
    if (WalkPart(in, out, start, kNoLimit, true) == Stop::kAll || end == kRecordArea)
        return;
    WalkPart(in, out, kRecordArea, end, false);
}

// The text lines of one old log; false when it cannot be read whole.
bool ConvertedText(const std::string &oldPath, std::string &text)
{
    FILE *in = fopen(oldPath.c_str(), "re");
    if (!in) {
        STEP_ERR("input log file open failed [%d]", errno);
        return false;
    }
    char *buf = nullptr;
    size_t cb = 0;
    FILE *out = open_memstream(&buf, &cb);
    if (!out) {
        fclose(in);
        STEP_ERR("Out of memory");
        return false;
    }
    ConvertRecords(in, out);
    bool readOk = !ferror(in);
    fclose(in);
    bool made = fclose(out) == 0;
    if (made)
        text.assign(buf, cb);
    free(buf);
    return readOk && made;
}

// The length of the line the log ends in without its line end (a write cut off part way), at
// most cbTail: the log's last cbTail bytes are tail.
size_t CutLineLength(const std::string &tail, off_t cbLog)
{
    if (tail.empty() || tail.back() == '\n')
        return 0;
    const size_t nl = tail.rfind('\n');
    return nl != std::string::npos ? tail.size() - nl - 1 : std::min((size_t)cbLog, tail.size());
}

// How much of text, from its start, the text log already ends with, in whole lines and the
// start of a line a write cut off part way ended in (cut: its length): the lines a conversion
// cut off before it removed the old log appended, although the old system has added records to
// the old log since (their lines follow), or wrapped over its first ones. -1 when the log
// cannot be read.
ssize_t AppendedBefore(int fd, const struct stat &st, const std::string &text, size_t &cut)
{
    // One byte more than text, where the log has it: whether a match starts a line.
    const size_t cbTail = std::min((size_t)st.st_size, text.size() + 1);
    std::string tail(cbTail, '\0');
    if (pread(fd, tail.data(), cbTail, st.st_size - (off_t)cbTail) != (ssize_t)cbTail)
        return -1;
    cut = CutLineLength(tail, st.st_size);
    // From each line start of text (the end included), down to its first.
    for (size_t start = text.size();;) {
        // The log holds k bytes of text, and they begin a line of it.
        const size_t k = start + cut;
        const bool whole = k == (size_t)st.st_size;
        if (k <= text.size() && (whole || (k < cbTail && tail[cbTail - k - 1] == '\n')) &&
            tail.compare(cbTail - k, k, text, 0, k) == 0)
            return (ssize_t)k;
        if (start == 0)
            return 0;
        const size_t before = start >= 2 ? text.rfind('\n', start - 2) : std::string::npos;
        start = before == std::string::npos ? 0 : before + 1;
    }
}

// Appends the converted lines to the text log (history kept by an earlier conversion
// stays), once: lines a cut-off run appended already are not appended again, and one it cut
// is completed. True once the log and its name are durable.
bool AppendOnce(const std::string &newPath, const std::string &text)
{
    int fd = open(newPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0644);
    if (fd < 0) {
        STEP_ERR("output log file open failed [%d]", errno);
        return false;
    }
    struct stat st;
    size_t cut = 0;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    const ssize_t before = ok ? AppendedBefore(fd, st, text, cut) : -1;
    ok = before >= 0;
    // A cut line that is not the start of these lines stays, ended: they begin a line.
    const std::string rest = !ok ? "" : (before == 0 && cut > 0 ? "\n" : "") + text.substr((size_t)before);
    if (!rest.empty())
        ok = write(fd, rest.data(), rest.size()) == (ssize_t)rest.size();
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && vlib::SyncFolderHolding(newPath);
}

// Converts one log; true when the old file may go.
bool ConvertLog(const std::string &oldPath, const std::string &newPath)
{
    std::string text;
    bool done = ConvertedText(oldPath, text) && AppendOnce(newPath, text);
    if (!done)
        STEP_ERR("Log Convert %s failed, the old log is kept", oldPath.c_str());
    return done;
}

// The log folder, made durable in its parent when this run made it.
bool MakeLogDir(const std::string &dir)
{
    struct stat st;
    if (mkdir(dir.c_str(), 0700) == 0)
        return vlib::SyncFolderHolding(dir);
    return errno == EEXIST && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int UpdateConvertOldLogs(void)
{
    std::string dir = vlib::rooted(kLogDir);
    if (!MakeLogDir(dir)) {
        STEP_ERR("Failed to create %s", kLogDir);
        return -1;
    }
    int ret = 0;  // a log kept because it could not be converted makes it -1
    for (const char *name : kLogs) {
        std::string oldLog = "/var/log/" + std::string(name) + ".log";
        std::string newLog = std::string(kLogDir) + "/" + name + ".log";
        std::string oldPath = vlib::rooted(oldLog);
        if (access(oldPath.c_str(), F_OK) != 0)
            continue;
        STEP_LOG(LOG_INFO, "Log Convert %s to %s", oldLog.c_str(), newLog.c_str());
        if (!ConvertLog(oldPath, vlib::rooted(newLog)))
            ret = -1;
        else if (unlink(oldPath.c_str()) != 0 || !vlib::SyncFolderHolding(oldPath)) {
            STEP_ERR("Failed to remove %s [%m]", oldLog.c_str());
            ret = -1;
        }
    }
    return ret;
}
