/*
 * Picks the name to log: USERNAME when set, even if empty, otherwise the effective user's name;
 * root becomes SYSTEM.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "velm/user.h"

const char *VELMLogUserNameGet(void)
{
    // Static so the returned pointer outlives the call; the next call overwrites the text.
    static char szName[256];
    memset(szName, 0, sizeof(szName));
    const char *szEnv = getenv("USERNAME");
    if (szEnv) {
        snprintf(szName, sizeof(szName), "%s", szEnv);
    } else {
        PVELMUSER pUser = nullptr;
        if (VELMUserGetByUid(geteuid(), &pUser) == 0)
            snprintf(szName, sizeof(szName), "%s", pUser->szName);
        VELMUserFree(pUser);
    }
    if (strcmp(szName, "root") == 0)
        snprintf(szName, sizeof(szName), "SYSTEM");
    return szName;
}
