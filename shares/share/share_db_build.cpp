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

void StoreSection(PVELMSHAREDB pDb, Collector &c)
{
    if (c.type >= 0 && ShareDBSetOne(pDb, c.pLines, c.pKeys, c.name.c_str(), c.type) != 0)
        VLOG_ERR("ShareDBSetOne() failed! velmerr=0x%04X", VLIBCErrGet());
    c.Reset();
}

void StartSection(Collector &c, const std::string &line)
{
    char szName[velm::kSectionNameMax];
    c.type = -1;
    if (VELMShareParseSectionName(line.c_str(), szName, sizeof(szName)) != 0) {
        VLOG_ERR("Failed to parse section name[%s], velmerr=0x%04X", line.c_str(), VLIBCErrGet());
        return;
    }
    c.name = szName;
    c.type = VELMShareSectionTypeGet(szName);
    if (c.type == VELM_SECTION_RESERVED && VLIBCSzListPush(&c.pLines, szName) < 0) {
        VLOG_ERR("VLIBCSzListPush [%s] failed!! velmerr=0x%04X", szName, VLIBCErrGet());
        c.type = -1;
    }
}

/* One body line of the current section. */
void AddLine(Collector &c, std::string &line)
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
            return;
        }
        ok = VLIBCSzHashSetValue(&c.pKeys, VLIBCSzListGet(c.pPair, 0),
                                 VLIBCSzListGet(c.pPair, 1)) >= 0;
    }
    if (!ok) {
        VLOG_ERR("Failed to set section data. section[%s], velmerr=0x%04X", c.name.c_str(),
                 VLIBCErrGet());
        c.Reset();
        c.type = -1;
    }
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
        std::string line;
        while (vlib::ReadLine(fpConf, line)) {
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            if (VLIBCFileIsSection(line.c_str(), (int)line.size())) {
                StoreSection(pDb, c);
                StartSection(c, line);
            } else if (c.type >= 0) {
                AddLine(c, line);
            }
        }
        StoreSection(pDb, c);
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
