// The value scrambler of the cache files; its tables are built once per process.
#include <string.h>

#include "bdb_internal.hpp"
#include "kvfile_internal.hpp"
#include "scrambler.hpp"
#include "vlib/bdb.h"
#include "vlib/log.h"

static vlib::ScramblerTables gBdbTables;
static bool gBdbTablesBuilt = false;

static int BuildBdbTables()
{
    std::string password = vlib::ScramblerPassword();
    int32_t seed = vlib::ScramblerSeed(vlib::kBdbScramblerSeedKey, vlib::kBdbScramblerSeedDefault);
    // A failed build leaves the flag false, so the next BdbScramble call tries again.
    gBdbTablesBuilt =
        vlib::ScramblerBuild(password.c_str(), vlib::kBdbScramblerSalt, seed, gBdbTables);
    return gBdbTablesBuilt ? 0 : -1;
}

// Serves both directions: VLIBCBdbDbtEncode scrambles a value with it, and VLIBCBdbDbtCopyout
// recovers one with the same tables.
bool vlib::BdbScramble(const void *pIn, size_t cb, void *pOut)
{
    if (!gBdbTablesBuilt && vlib::NoThrow(BuildBdbTables) != 0) {
        VLOG_ERR("crypt failed");
        return false;
    }
    vlib::ScramblerApply(gBdbTables, (const unsigned char *)pIn, cb, (unsigned char *)pOut);
    return true;
}

// On entry *pcbData is the room in ppData, on success the value's size: a 5-byte value given 16
// bytes passes the check and sets it to 5.
int VLIBCBdbDbtEncode(const DBT *pDbt, void *ppData, size_t *pcbData)
{
    VLIB_CHECK_ARG(((void *)0) != ppData, -1);
    VLIB_CHECK_ARG(NULL != pcbData, -1);
    VLIB_CHECK_ARG(NULL != pDbt, -1);
    if (*pcbData < pDbt->size) {
        VLOG_ERR("iLen is not enough!!");
        return -1;
    }
    // This clears the full stated room, so *pcbData must never exceed the real buffer.
    memset(ppData, 0, *pcbData);
    if (!vlib::BdbScramble(pDbt->data, pDbt->size, ppData))
        return -1;
    *pcbData = pDbt->size;
    return 0;
}
