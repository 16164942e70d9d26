#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"
#include "vlib/strtrim.h"
#include "vlib/strutil.h"

namespace {

/* The section being collected. */
struct Collector {
    PVLIB_SZLIST pLines = nullptr;
    PVLIB_SZHASH pKeys = nullptr;
    PVLIB_SZLIST pPair = nullptr;
    std::string name;
    int type = -1;
    ~Collector()
    {
        VLIBCSzListFree(pLines);
        VLIBCSzHashFree(pKeys);
        VLIBCSzListFree(pPair);
    }
    void Reset()
    {
        VLIBCSzListReset(pLines);
        VLIBCSzHashClear(pKeys);
    }
};

/* A share section that cannot be stored as it stands fails the whole build with its
 * code: a database without it would list fewer shares than smb.conf holds, and the next
 * regeneration would drop it. A repeated name is the exception: the first section of a
 * name is the share. 0 / -1. */
int Unstorable(const char *szName, const char *szWhy, int code)
{
    if (code == VELM_ERR_SHARE_EXISTS) {
        VLOG_ERR("section [%s] of smb.conf repeats a share's name, velmerr=0x%04X", szName, code);
        return 0;
    }
    VLOG_ERR("section [%s] of smb.conf cannot be stored: %s, velmerr=0x%04X", szName, szWhy, code);
    VLIB_ERR(code);
    return -1;
}

/* 0 when stored (or a repeated name); -1 when the section or the system failed. */
int StoreSection(PVELMSHAREDB pDb, Collector &c)
{
    int ret = 0;
    if (c.type >= 0 && ShareDBSetOne(pDb, c.pLines, c.pKeys, c.name.c_str(), c.type) != 0) {
        const int code = VLIBCErrGet();
        VLOG_ERR("ShareDBSetOne() failed! velmerr=0x%04X", code);
        const char *why = c.type == VELM_SECTION_SHARE ? velm::ShareSectionFault(code) : nullptr;
        ret = why ? Unstorable(c.name.c_str(), why, code) : -1;
    }
    c.Reset();
    return ret;
}

int StartSection(Collector &c, const std::string &line)
{
    char szName[velm::kSectionNameMax];
    c.type = -1;
    if (VELMShareParseSectionName(line.c_str(), szName, sizeof(szName)) != 0) {
        const int code = VLIBCErrGet();
        VLOG_ERR("Failed to parse section name[%s], velmerr=0x%04X", line.c_str(), code);
        return Unstorable(line.c_str(), "its header cannot be read", code ? code : VLIB_ERR_MALFORMED);
    }
    c.name = szName;
    c.type = VELMShareSectionTypeGet(szName);
    if (c.type == VELM_SECTION_RESERVED && VLIBCSzListPush(&c.pLines, szName) < 0) {
        VLOG_ERR("VLIBCSzListPush [%s] failed!! velmerr=0x%04X", szName, VLIBCErrGet());
        return -1;
    }
    return 0;
}

/* One body line of the current section. 0 / -1. */
int AddLine(Collector &c, std::string &line)
{
    VLIBCStrTrimSpace(line.data(), nullptr);
    line.resize(strlen(line.c_str()));
    bool ok = true;
    if (c.type == VELM_SECTION_RESERVED) {
        ok = VLIBCSzListPush(&c.pLines, line.c_str()) >= 0;
    } else if (!line.empty()) {
        VLIBCSzListReset(c.pPair);
        if (VLIBCStrSepPair(line.c_str(), &c.pPair) != 0) {
            /* The file server skips such a line too; the share keeps its other keys, so
             * the next regeneration does not lose it. */
            VLOG_ERR("line [%s] of section [%s] is no setting, skipped.", line.c_str(),
                     c.name.c_str());
            return 0;
        }
        ok = VLIBCSzHashSetValue(&c.pKeys, VLIBCSzListGet(c.pPair, 0),
                                 VLIBCSzListGet(c.pPair, 1)) >= 0;
    }
    if (!ok) {
        VLOG_ERR("Failed to set section data. section[%s], velmerr=0x%04X", c.name.c_str(),
                 VLIBCErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMShareDBBuild(FILE *fpConf, PVELMSHAREDB pDb)
{
    if (!fpConf || !pDb || !pDb->pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        Collector c;
        c.pLines = VLIBCSzListAlloc(512);
        c.pKeys = VLIBCSzHashAlloc(1024);
        c.pPair = VLIBCSzListAlloc(512);
        if (!c.pLines || !c.pKeys || !c.pPair) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        /* Any failure fails the whole build, which would otherwise stand as the current,
         * emptier database. */
        std::string line;
        while (vlib::ReadLine(fpConf, line)) {
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            int ret = 0;
            if (VLIBCFileIsSection(line.c_str(), (int)line.size()))
                ret = StoreSection(pDb, c) != 0 ? -1 : StartSection(c, line);
            else if (c.type >= 0)
                ret = AddLine(c, line);
            if (ret != 0)
                return -1;
        }
        if (StoreSection(pDb, c) != 0)
            return -1;
        if (!feof(fpConf)) {
            VLOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        struct stat st;
        if (fstat(fileno(fpConf), &st) != 0) {
            VLOG_ERR("fstat() failed!! errno=%d/%m", errno);
            VLIB_ERR(VLIB_ERR_STAT);
            return -1;
        }
        if (VLIBCBdbConfSyncTimeSet(pDb->pDb, (int32_t)st.st_mtime) != 0) {
            VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        return 0;
    });
}
