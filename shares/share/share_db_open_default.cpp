/*
 * Opens the live share database, then has it checked against its source; a handle that fails the
 * check is closed here.
 */
#include "share_int.hpp"

PVELMSHAREDB VELMShareDBOpenDefault(void)
{
    return velm::NoThrowOr<PVELMSHAREDB>(nullptr, []() -> PVELMSHAREDB {
        PVELMSHAREDB pDb = nullptr;
        if (VELMShareDBOpen(&pDb, velm::ShareDBPath().c_str()) < 0)
            return nullptr;
        if (VELMShareDBCheckAndRebuild(&pDb) < 0) {
            VELMShareDBClose(pDb);
            return nullptr;
        }
        return pDb;
    });
}
