/*
 * Turns the section names of a file into a linked list of DDNS_ENUM nodes. The names are first
 * gathered in a string list, then copied one by one into nodes of their own, so the string list
 * can be freed before returning. The caller owns the nodes and releases them with
 * VELMDDNSEnumFree.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "velm/ddns.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szlist.h"

int VELMDDNSEnumSection(const char *szFile, DDNS_ENUM **ppHead)
{
    if (!szFile || !ppHead) {
        VLIBCErrSet(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIB_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        VLIBCLog(LOG_ERR, "%s(%s:%d): cannot allocate space for %s, velm_error=[%X], errno=%s/%d\n",
                 __func__, VLIB_SRC_FILE, __LINE__, "pList", VLIBCErrGet(), strerror(errno), errno);
        return -1;
    }
    int ret = VLIBCFileEnumSection(szFile, &pList);
    if (ret < 0) {
        VLIBCLog(LOG_ERR, "%s(%s:%d): Failed to enum %s, ret=%d, velm_error=[%X], errno=%s/%d\n",
                 __func__, VLIB_SRC_FILE, __LINE__, VELM_DDNS_CONF_PATH, ret, VLIBCErrGet(),
                 strerror(errno), errno);
        VLIBCSzListFree(pList);
        return -1;
    }
    DDNS_ENUM *pHead = nullptr;
    int made = 0;
    for (int i = 0; i < pList->nItem; ++i) {
        const char *szName = VLIBCSzListGet(pList, i);
        if (!szName) {
            VLIBCLog(LOG_ERR, "%s(%s:%d): cannot get DDNSname from list, velm_error=[%X]\n", __func__,
                     VLIB_SRC_FILE, __LINE__, VLIBCErrGet());
            // An entry that fails is left out and the rest go on, so the result can be smaller
            // than nItem.
            continue;
        }
        DDNS_ENUM *pNode = static_cast<DDNS_ENUM *>(calloc(1, sizeof(DDNS_ENUM)));
        if (!pNode) {
            VLIBCLog(LOG_ERR, "%s(%s:%d): cannot calloc for DDNS_ENUM, error=%s/%d\n", __func__,
                     VLIB_SRC_FILE, __LINE__, strerror(errno), errno);
            continue;
        }
        snprintf(pNode->szName, sizeof(pNode->szName), "%s", szName);
        // Adding at the head reverses the order: sections A, B come out as B, A with a result of
        // 2.
        pNode->pNext = pHead;
        pHead = pNode;
        ++made;
    }
    VLIBCSzListFree(pList);
    // With no nodes *ppHead is left untouched, so the caller should set it to null beforehand.
    if (made > 0)
        *ppHead = pHead;
    return made;
}
