#include <vector>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/strutil.h"

int VELMUserGetValidUserList2(const char *szList, char **pszBuf, size_t *pcbBuf, void *pGroupDb,
                              PVELMUSERDB pUserDb)
{
    VLIB_CHECK_ARG(nullptr != szList, -1);
    VLIB_CHECK_ARG(nullptr != pszBuf && nullptr != pcbBuf, -1);
    VLIB_CHECK_ARG(nullptr != pUserDb && nullptr != pUserDb->pName, -1);
    return velm::NoThrow([&] {
        PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
        if (!pList) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        int n = VLIBCStrSep(szList, ",", &pList);
        std::vector<const char *> names;
        for (int i = 0; i < n; i++)
            names.push_back(VLIBCSzListGet(pList, i));
        names.push_back(nullptr);
        int ret = n < 0 ? -1 : velm::UserGetValidUserList(names.data(), pszBuf, pcbBuf, pGroupDb, pUserDb);
        VLIBCSzListFree(pList);
        return ret;
    });
}
