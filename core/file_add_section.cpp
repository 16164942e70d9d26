// Appends a new section at the end of a file, in place. The body format is checked
// before anything is opened or written, so a refused call leaves the file as it was; a
// write that fails part-way (a full file system) is cut back to the old end. A file that
// is a link is rewritten instead, as every rewriter of it does: the link is replaced and
// its target keeps its bytes.
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "section_int.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"

static bool AppendSection(FILE *io, bool newlineFirst, const char *szSection,
                          const VLIB_SZHASH *pHash, const char *szFormat)
{
    if (newlineFirst && fputc('\n', io) == EOF) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return VLIBCSzHash2File(io, szSection, pHash, szFormat) == 0;
}

static bool IsHeaderOf(const std::string &line, const char *szSection)
{
    return VLIBCFileMatchSection(line.c_str(), (int)line.size(), szSection) == 1;
}

static int AddInPlace(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                      const char *szFormat)
{
    struct stat st;
    bool existed = stat(szFile, &st) == 0;
    // Never waiting on a FIFO at the name, and only ever into a regular file.
    int fd = open(szFile, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    vlib::FilePtr io(fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "a+") : nullptr);
    if (!io) {
        if (fd >= 0)
            close(fd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    bool lastHadNewline = false;
    bool empty = true;
    while (vlib::ReadLine(io.get(), line)) {
        empty = false;
        lastHadNewline = line.back() == '\n';
        if (IsHeaderOf(line, szSection))
            return 0;
    }
    if (ferror(io.get()))
        return -1;
    off_t end = ftello(io.get());
    if (AppendSection(io.get(), empty || !lastHadNewline, szSection, pHash, szFormat)) {
        // A file made here lasts a power cut only once its folder is synced too.
        if (fflush(io.get()) == 0 && fsync(fileno(io.get())) == 0 && (existed || vlib::SyncFolderHolding(szFile)))
            return 1;
        VLIB_ERR(VLIB_ERR_WRITE);
    }
    // Whatever reached the file of the failed append goes, so no half section stays; the
    // unwritten rest of the buffer is dropped, or the close would write it after the cut.
    __fpurge(io.get());
    if (end >= 0 && ftruncate(fileno(io.get()), end) == 0)
        fsync(fileno(io.get()));
    if (!existed)
        unlink(szFile);
    return -1;
}

static int AddByRewrite(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                        const char *szFormat)
{
    vlib::FilePtr in;
    struct stat st;
    int opened = vlib::OpenKvFile(szFile, in, st, false);
    if (opened < 0)
        return -1;
    vlib::TempRewrite tmp(szFile);
    if (tmp.Open(&st) < 0)
        return -1;
    std::string line;
    bool lastHadNewline = false, empty = true;
    while (vlib::ReadLine(in.get(), line)) {
        empty = false;
        lastHadNewline = line.back() == '\n';
        if (IsHeaderOf(line, szSection))
            return 0;
        if (!vlib::WriteAll(tmp.Out(), line)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!AppendSection(tmp.Out(), empty || !lastHadNewline, szSection, pHash, szFormat))
        return -1;
    return tmp.Commit() < 0 ? -1 : 1;
}

int VLIBCFileAddSection(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                        const char *szFormat)
{
    if (!szFile || !szSection || !pHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!VLIBCFileCheckFormat(szFormat) || !vlib::SectionWritable(szSection, pHash))
        return -1;
    return vlib::NoThrow([&] {
        return vlib::IsLink(szFile) ? AddByRewrite(szFile, szSection, pHash, szFormat)
                                    : AddInPlace(szFile, szSection, pHash, szFormat);
    });
}
