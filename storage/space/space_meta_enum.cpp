/*
 * Reads the metadata file of this system section by section and builds a list of the records that
 * pass an optional filter. The section names are listed first, then each wanted section is loaded
 * into one shared hash, tested and copied into a record at the list's tail. The result is all or
 * nothing: one unreadable section discards the records already built and returns -1.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "velm/space_meta.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"
#include "vlib/walk.hpp"

static bool ValueMatch(const char *szWanted, const char *szValue)
{
    // A filter field left null accepts anything, even an absent key; a set one never matches an
    // absent key.
    return !szWanted || (szValue && strcmp(szWanted, szValue) == 0);
}

/* The record of one section: 1 and the record, 0 when the filter refuses it or it has no
 * pairs, -1 when it cannot be read or kept (a record left out would read as "none"). */
static int SectionRecord(const std::string &path, const char *szName, const SPACE_META_FILTER *pFilter,
                         PVLIB_SZHASH *ppHash, SPACE_META **ppRec)
{
    *ppHash = VLIBCSzHashClear(*ppHash);
    if (!*ppHash) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int got = VLIBCFileGetSection(path.c_str(), szName, ppHash);
    if (got < 0) {
        VLOG_ERR("failed to read section [%s] of [%s] [0x%04X %s:%d]", szName, SPACE_META_FILE, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (got == 0)
        return 0;
    const char *desc = VLIBCSzHashGetValue(*ppHash, "desc");
    const char *reuse = VLIBCSzHashGetValue(*ppHash, "reuse_space_id");
    // The filter sees the full values, before the copies below are cut to the record's fields.
    if (pFilter && (!ValueMatch(pFilter->desc, desc) || !ValueMatch(pFilter->reuse_space_id, reuse)))
        return 0;
    SPACE_META *rec = VELMSpaceMetaAlloc();
    if (!rec) {
        VLOG_ERR("failed to alloc space meta");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    snprintf(rec->desc, sizeof(rec->desc), "%s", desc ? desc : "");
    snprintf(rec->reuse_space_id, sizeof(rec->reuse_space_id), "%s", reuse ? reuse : "");
    snprintf(rec->name, sizeof(rec->name), "%s", szName);
    *ppRec = rec;
    return 1;
}

int VELMSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppOut)
{
    /* Only the file of this system is read, through the descriptor opened on it. */
    vlib::UniqueFd fd(vlib::TmpOpen(SPACE_META_FILE, O_RDONLY));
    // A file that does not exist means no records: 0 is returned and ppOut is left untouched, so a
    // caller sets its pointer to null first.
    if (!fd.Ok())
        return errno == ENOENT ? 0 : -1;
    std::string path = vlib::FdPath(fd.Get());
    PVLIB_SZLIST names = VLIBCSzListAlloc(128);
    if (!names) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (VLIBCFileEnumSection(path.c_str(), &names) < 0) {
        VLOG_ERR("failed to enum file sections [%s] [0x%04X %s:%d]", SPACE_META_FILE,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VLIBCSzListFree(names);
        return -1;
    }
    PVLIB_SZHASH pairs = VLIBCSzHashAlloc(1024);
    if (!pairs) {
        VLIBCSzListFree(names);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    SPACE_META *head = nullptr;
    int count = 0;
    for (int i = 0; count >= 0 && i < names->nItem; ++i) {
        const char *name = VLIBCSzListGet(names, i);
        // Filtering by name here spares the read of the other sections, so an unreadable one among
        // them does not fail a lookup by name.
        if (pFilter && pFilter->name && strcmp(pFilter->name, name) != 0)
            continue;
        SPACE_META *rec = nullptr;
        int got = SectionRecord(path, name, pFilter, &pairs, &rec);
        if (got < 0)
            count = -1;
        if (got <= 0)
            continue;
        VELMSpaceMetaPush(&head, rec);
        ++count;
    }
    VLIBCSzHashFree(pairs);
    VLIBCSzListFree(names);
    if (count < 0) {
        VELMSpaceMetaListFree(head);
        return -1;
    }
    // Without ppOut the call only counts, so the list is freed here.
    if (ppOut)
        *ppOut = head;
    else
        VELMSpaceMetaListFree(head);
    return count;
}
