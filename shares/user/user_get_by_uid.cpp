// A user by number: the cache first, then the name service.
#include "user_int.hpp"
#include "vlib/log.h"

/* Whether a passwd line is of the number, under a name whose upper-cased form is upper. */
static bool OfNumber(const std::string &line, uint32_t uid, const std::string &upper)
{
    const size_t name = line.find(':'), password = line.find(':', name + 1);
    const size_t number = password == std::string::npos ? password : line.find(':', password + 1);
    std::string key;
    return number != std::string::npos && line.compare(password + 1, number - password - 1, std::to_string(uid)) == 0 &&
           velm::UpperName(line.substr(0, name).c_str(), 492, key) && key == upper;
}

/* The account of the number among those whose names upper-case alike ("straße" and
 * "STRASSE"): the cache keeps the first one's record under their key, the others are read
 * from the account files. 0 / -1 (0x1D00 no such account). */
static int AlikeNameByUid(PVELMUSERDB pDb, uint32_t uid, const std::string &upper, PVELMUSER *ppUser)
{
    std::string line;
    const int found =
        velm::MatchingLine("/etc/passwd", [&](const std::string &l) { return OfNumber(l, uid, upper); }, line);
    if (found == 0)
        VLIB_ERR(VELM_ERR_USER_NOT_FOUND);
    return found == 1 ? velm::UserFromPasswdLine(pDb, upper, line, ppUser) : -1;
}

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
        /* The key's record is another account's: one of a name that upper-cases alike, or
         * (the number file of a set whose moves were cut off, or crossed by another
         * rebuild's, older than the name file) whoever had the number then. */
        if (ret == 0 && (*ppUser)->uid != uid) {
            VELMUserFree(*ppUser);
            *ppUser = nullptr;
            ret = AlikeNameByUid(pDb, uid, upper, ppUser);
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
