// The old event logs, rings of fixed-layout records, become text logs in /var/log/velmlog.
// An old log goes only once its text log is written and closed and it was read without
// an error.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "step_log.hpp"
#include "updt/steps.h"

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

// Converts one log; true when the old file may go.
bool ConvertLog(const std::string &oldPath, const std::string &newPath)
{
    FILE *out = fopen(newPath.c_str(), "w+e");
    if (!out) {
        STEP_ERR("output log file open failed [%d]", errno);
        return false;
    }
    FILE *in = fopen(oldPath.c_str(), "re");
    if (!in) {
        STEP_ERR("input log file open failed [%d]", errno);
        fclose(out);
        return false;
    }
    ConvertRecords(in, out);
    bool readOk = !ferror(in);
    fclose(in);
    bool written = fflush(out) == 0 && !ferror(out) && fsync(fileno(out)) == 0;
    written = fclose(out) == 0 && written;
    if (!readOk || !written)
        STEP_ERR("Log Convert %s failed, the old log is kept", oldPath.c_str());
    return readOk && written;
}

}  // namespace

int UpdateConvertOldLogs(void)
{
    std::string dir = vlib::rooted(kLogDir);
    struct stat st;
    if (mkdir(dir.c_str(), 0700) != 0 &&
        (errno != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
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
        if (ConvertLog(oldPath, vlib::rooted(newLog)))
            unlink(oldPath.c_str());
        else
            ret = -1;
    }
    return ret;
}
