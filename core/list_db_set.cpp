// A string list stored in its packed form under its upper-cased name.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/unicode.h"

static int VLIBCListDBSetExBody(VLIB_BDB *pDb, const char *szName, const VLIB_SZLIST *pList, int metaFlag)
{
    if (!pDb || !szName || !pList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* The upper-cased form may be longer than the name; the key takes its real length. */
    int cbUpper = VLIBCUnicodeUTF8StrUpper(szName, nullptr, 0);
    if (cbUpper < 0)
        return -1;
    std::string key(metaFlag ? "#" : "");
    size_t prefix = key.size();
    key.resize(prefix + (size_t)cbUpper + 1);
    if (VLIBCUnicodeUTF8StrUpper(szName, key.data() + prefix, cbUpper + 1) != cbUpper)
        return -1;
    void *pPacked = VLIBCListDBPack(pList, pList->cbTotal);
    if (!pPacked)
        return -1;
    int ret = VLIBCBdbSet(pDb, key.data(), key.size(), pPacked, (size_t)pList->cbTotal);
    free(pPacked);
    return ret == 0 ? 0 : -1;
}

int VLIBCListDBSetEx(VLIB_BDB *pDb, const char *szName, const VLIB_SZLIST *pList, int metaFlag)
{
    return vlib::NoThrow([&] { return VLIBCListDBSetExBody(pDb, szName, pList, metaFlag); });
}

int VLIBCListDBSet(VLIB_BDB *pDb, const char *szName, const VLIB_SZLIST *pList)
{
    return VLIBCListDBSetEx(pDb, szName, pList, 1);
}
