// "#CURRENT_UID": the user-number index of /etc/velmuser.conf, or the highest uid.
#include <stdlib.h>
#include <string.h>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace velm {

/* The cursor cannot be placed. */
static constexpr int kCursorFailed = 0x8000;

/* The highest id key of an id file (meta keys skipped): its number. 0 / -1. */
int HighestIdKey(VLIB_BDB *pIdDb, int32_t &value)
{
    if (VLIBCBdbCursorSetType(pIdDb, VLIB_BDB_CURSOR_LAST) != 0) {
        VLIB_ERR(kCursorFailed);
        return -1;
    }
    void *pKey = nullptr, *pValue = nullptr;
    size_t cbKey = 0, cbValue = 0;
    int ret = VLIBCBdbCursorGet(pIdDb, 1, &pKey, &cbKey, &pValue, &cbValue);
    std::string key = StoredText(pKey, cbKey);
    VLIBCBdbFree(pKey);
    VLIBCBdbFree(pValue);
    VLIBCBdbCursorSetType(pIdDb, VLIB_BDB_CURSOR_FIRST);
    if (ret != 0) {
        VLIB_ERR(VLIB_ERR_BDB_GET);
        return -1;
    }
    uint32_t id = 0;
    if (!ParseAccountNumber(key, id)) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    value = (int32_t)id;
    return 0;
}

/* Stores the index tag's number when it lies in [low, high], else the highest id key,
 * under the 12-byte meta key. 0 / -1. */
int StoreCurrentId(VLIB_BDB *pIdDb, const char *szConf, const char *szTag, long low, long high,
                   const char *szMetaKey)
{
    vlib::FilePtr fp(fopen(szConf, "re"));
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    long tagged = -1;
    int32_t value = 0;
    if (FindIndexTag(fp.get(), szTag, tagged) && tagged >= low && tagged <= high)
        value = (int32_t)tagged;
    else if (HighestIdKey(pIdDb, value) != 0)
        return -1;
    if (VLIBCBdbSet(pIdDb, szMetaKey, strlen(szMetaKey), &value, sizeof(value)) != 0) {
        VLIB_ERR(VLIB_ERR_BDB_PUT);
        return -1;
    }
    return 0;
}

}  // namespace velm

int UserDBNextUidBuild(PVELMUSERDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pUid, -1);
    return velm::NoThrow([&] {
        return velm::StoreCurrentId(pDb->pUid, vlib::rooted("/etc/velmuser.conf").c_str(),
                                    "_@UID__INDEX@_", 1024, 5120, VELM_USERDB_KEY_CURRENT_UID);
    });
}
