/*
 * Builds a home check result as one block: the struct, then copies of the user name and the home
 * path taken from the hash. A result passed in is reused or enlarged, so *ppResult must be null or
 * an earlier result with its size intact. The hash's texts are read after the block may have moved
 * and must not lie inside that old result.
 */
#include <string.h>
#include <syslog.h>

#include "services_int.hpp"
#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

int VELMServiceHomeCheckResultAlloc(VELM_HOME_CHECK_RESULT **ppResult, const VLIB_SZHASH *pszConf)
{
    VLIB_CHECK_ARG(((void *)0) != ppResult, -1);
    VLIB_CHECK_ARG(NULL != pszConf, -1);
    const char *szUser = VLIBCSzHashGetValue(pszConf, VELM_HOME_KEY_USER_NAME);
    const char *szHome = VLIBCSzHashGetValue(pszConf, VELM_HOME_KEY_HOME_PATH);
    if (!szUser || !szHome) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    size_t cbUser = strlen(szUser) + 1, cbHome = strlen(szHome) + 1;
    size_t cbNeed = sizeof(VELM_HOME_CHECK_RESULT) + cbUser + cbHome;
    size_t cbAlloc = *ppResult ? (size_t)(*ppResult)->size : 0;
    void *pBlock = *ppResult;
    if (VLIBCCheckAndRealloc(&pBlock, &cbAlloc, cbNeed) != 0) {
        *ppResult = nullptr;
        VLOG_ERR("VLIBCCheckAndRealloc() failed! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    VELM_HOME_CHECK_RESULT *pResult = (VELM_HOME_CHECK_RESULT *)pBlock;
    // Clears the struct only, and wipes the old size with it, which is why the size is set again
    // afterwards.
    memset(pResult, 0, sizeof(*pResult));
    // The block keeps the larger of its old and needed sizes, so that a later, longer
    // result can reuse it.
    pResult->size = (int)cbAlloc;
    // With the user "bob", cbUser is 4, so the path starts 4 bytes after the name.
    pResult->szUserName = (char *)(pResult + 1);
    pResult->szHomePath = pResult->szUserName + cbUser;
    memcpy(pResult->szUserName, szUser, cbUser);
    memcpy(pResult->szHomePath, szHome, cbHome);
    *ppResult = pResult;
    return 0;
}
