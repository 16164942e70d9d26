// The file service registers its name only on interfaces that exist: "register nic"
// loses the names of interfaces the system no longer has.
#include <stdlib.h>
#include <string.h>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/wins.h"
#include "vlib/strutil.h"

// The names left, joined by ",", into the setting. 0 / -1.
static int StoreNames(const VLIB_SZLIST *pList, VELMWINADVCONF &conf)
{
    int cbBuf = 100;
    char *szBuf = (char *)calloc(1, cbBuf);
    if (!szBuf)
        return -1;
    // The join gets the addresses of the buffer and its size, so it may swap in a larger one; the
    // buffer must come from the heap, and szBuf as it stands afterwards is what gets freed.
    int ret = VLIBCSzListJoin(pList, ",", &szBuf, &cbBuf) < 0 ? -1 : 0;
    if (ret == 0) {
        // The >= keeps room for the terminating zero: a field of 16 bytes takes 15 characters. A
        // longer list fails as a whole, since a cut one could end in half an interface name.
        if (strlen(szBuf) >= sizeof(conf.szRegisterNic)) {
            STEP_ERR("register nic [%s] is too long", szBuf);
            ret = -1;
        } else {
            strcpy(conf.szRegisterNic, szBuf);
        }
    }
    free(szBuf);
    return ret;
}

int MigrateCheckSmbNicList(void)
{
    VELMWINADVCONF conf;
    if (VELMWinGetAdvConf(&conf) < 0) {
        STEP_ERR("Failed to get samba advanced config.[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    if (!conf.szRegisterNic[0])
        return 0;
    PVLIB_SZLIST pList = VLIBCSzListAlloc(VLIB_SZLIST_MIN_SIZE);
    if (!pList || VLIBCStrSep(conf.szRegisterNic, ",", &pList) < 0) {
        STEP_ERR("Failed to split register nic [%s]", conf.szRegisterNic);
        VLIBCSzListFree(pList);
        return -1;
    }
    // The count is taken first because the check drops names from this same list. With
    // "eth0,eth1,eth2" and eth2 gone, before is 3 and left is 2, so "eth0,eth1" is stored; equal
    // counts write nothing.
    int before = pList->nItem;
    int left = VELMWinCheckNic(pList);
    int ret = 0;
    if (left < 0) {
        STEP_ERR("Failed to check register nic [%s].[0x%04X %s:%d]", conf.szRegisterNic,
                 STEP_ERR_ARGS);
        ret = -1;
    } else if (left != before) {
        if (left == 0)
            conf.szRegisterNic[0] = '\0';
        else
            ret = StoreNames(pList, conf);
        // After a failed StoreNames the setting still holds the old names, so nothing is written.
        if (ret == 0 && VELMWinSetAdvConf(&conf, VELM_WIN_ADV_DOMAIN) < 0) {
            STEP_ERR("Failed to set samba advanced config.[0x%04X %s:%d]", STEP_ERR_ARGS);
            ret = -1;
        }
    }
    VLIBCSzListFree(pList);
    return ret;
}
