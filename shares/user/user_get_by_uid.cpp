// A user by number: the cache first, then the name service.
#include "user_int.hpp"
#include "vlib/log.h"

/* The local user of a number from the cache; -1 when the cache gives none. */
static int CachedUserByUid(uint32_t uid, PVELMUSER *ppUser)
{
    velm::PwLock lock;
    if (!lock.Held())
        return -1;
    PVELMUSERDB pDb = VELMUserDBOpen();
    int ret = -1;
    std::string upper;
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_OPEN);
    } else if (velm::BdbGetText(pDb->pUid, velm::IdKey(uid).c_str(), 17, upper) != 0) {
        if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
            VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
    } else if (velm::UserNameType(upper.c_str()) == VELM_USER_TYPE_LOCAL) {
        ret = VELMUserDBGet(pDb, upper.c_str(), ppUser);
        /* The number file of a set whose moves were cut off (or crossed by another rebuild's)
         * may be older than the name file: it names whoever had the number then. */
        if (ret == 0 && (*ppUser)->uid != uid) {
            VELMUserFree(*ppUser);
            *ppUser = nullptr;
            VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
            ret = -1;
        }
    }
    VELMUserDBClose(pDb);
    if (lock.Release() != 0)
        return -2;
    return ret;
}

int VELMUserGetByUid(uint32_t uid, PVELMUSER *ppUser)
{
    VLIB_CHECK_ARG(((void *)0) != ppUser, -1);
    return velm::NoThrow([&] {
        int ret = CachedUserByUid(uid, ppUser);
        if (ret == -2)
            return -1;
        if (ret == 0)
            return 0;
        return velm::NssUserGet(nullptr, uid, ppUser);
    });
}
