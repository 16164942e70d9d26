// The rewrite protocol shared by every file rewriter of the library.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"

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

bool WriteAll(FILE *fp, const std::string &text)
{
    return text.empty() || fwrite(text.data(), 1, text.size(), fp) == text.size();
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
    FILE *fp = out_;
    out_ = nullptr;
    if (fclose(fp) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        unlink(temp_.c_str());
        temp_.clear();
        return -1;
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        unlink(temp_.c_str());
        temp_.clear();
        return -1;
    }
    temp_.clear();
    return 0;
}

void TempRewrite::Abort()
{
    if (out_) {
        fclose(out_);
        out_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace vlib
