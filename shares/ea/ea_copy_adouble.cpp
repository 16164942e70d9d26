/*
 * Copies AppleDouble files from one path to another, either byte for byte or rebuilt as version 2
 * with two entries. AdoubleCopy checks the mode and, where the destination is a "._" file, its
 * name; it then calls PlainCopy, or EntryCopy, which reads the header and leaves a version 2
 * source to AdoubleV2From. The owner handed down limits whose files may be read, and (uid_t)-1
 * stands for any owner.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

// Names that FAT and NTFS refuse: the Finder's "Icon\r" and the reserved characters.
int CheckAdName(const char *szDst)
{
    std::string name = SplitPath(szDst).name;
    // Skips the two characters of the "._" prefix. This test has to come before the character
    // search, whose set also holds "\r": "._Icon\r" gives -32, not -33.
    if (name.size() >= 2 && strcasecmp(name.c_str() + 2, "Icon\r") == 0)
        return -32;
    if (name.find_first_of("\\/:*?\"><|\r\n") != std::string::npos)
        return -33;
    return 0;
}

int EntryCopy(const char *szSrc, const char *szDst, uid_t owner)
{
    Fd fd(WalkPath(szSrc, O_RDONLY));
    if (!fd.Ok()) {
        // Having no companion is no error: a missing source returns 0, as an empty one does below,
        // and the destination is not touched.
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("failed to open %s, reason=%s.\n", szSrc, strerror(errno));
        return -2;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) == 0 && st.st_size == 0)
        return 0;
    uint8_t header[VELM_AD_HEADER_SIZE];
    ssize_t got = ReadAt(fd.Get(), header, sizeof(header), 0);
    if (got != (ssize_t)sizeof(header)) {
        int err = got < 0 ? errno : 0;
        VLOG_ERR("failed to read %s, reason=%s.\n", szSrc, strerror(err));
        return err == EIO ? -13 : -5;
    }
    uint32_t version = Be32(header + 4);
    if (version == VELM_AD_VERSION1) {
        VLOG_ERR("Apple double v1 doens't support now");
        return -1;
    }
    if (version != VELM_AD_VERSION2)
        return -1;
    return AdoubleV2From(fd.Get(), szSrc, szDst, owner);
}

}  // namespace

// Read through its folder walked with no link, written anew beside the destination's name
// (ReplaceAt), so that neither end is followed anywhere.
int velm::ea::PlainCopy(const std::string &src, const std::string &dst, uid_t owner)
{
    Fd in(WalkPath(src, O_RDONLY));
    // 1 tells a missing source from a failure. CompanionStep lets it pass, while AdoubleCopy turns
    // it into -1.
    if (!in.Ok())
        return errno == ENOENT ? 1 : -1;
    if (!MayReadFd(in.Get(), owner, src))
        return -1;
    std::string leaf;
    Fd dir(WalkPathParent(dst, leaf));
    struct stat st;
    if (!dir.Ok() || fstat(in.Get(), &st) != 0)
        return -1;
    return ReplaceAt(dir.Get(), leaf, st.st_mode & 0777, false, [&](int out) { return CopyBytes(in.Get(), out); });
}

int EACopyAdouble(const char *szSrc, const char *szDst, int mode)
{
    return AdoubleCopy(szSrc, szDst, mode, (uid_t)-1);
}

int velm::ea::AdoubleCopy(const char *szSrc, const char *szDst, int mode, uid_t owner)
{
    if (!szSrc || !szDst || mode < VELM_EA_ADCOPY_TO_AD || mode > VELM_EA_ADCOPY_PLAIN_AD)
        return -1;
    if (mode == VELM_EA_ADCOPY_TO_AD || mode == VELM_EA_ADCOPY_PLAIN_AD) {
        int bad = CheckAdName(szDst);
        if (bad)
            return bad;
    }
    try {
        if (mode == VELM_EA_ADCOPY_PLAIN || mode == VELM_EA_ADCOPY_PLAIN_AD)
            return PlainCopy(szSrc, szDst, owner) == 0 ? 0 : -1;
        return EntryCopy(szSrc, szDst, owner);
    } catch (...) {
        return -5;
    }
}
