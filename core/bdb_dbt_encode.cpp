// The value scrambler of the cache files; its tables are built once per process.
#include <string.h>

#include "kvfile_internal.hpp"
#include "scrambler.hpp"
#include "vlib/bdb.h"
#include "vlib/log.h"

static vlib::ScramblerTables gBdbTables;
static bool gBdbTablesBuilt = false;

static bool BdbTablesReady()
{
    if (gBdbTablesBuilt)
        return true;
    std::string password = vlib::ScramblerPassword();
    int32_t seed = vlib::ScramblerSeed(vlib::kBdbScramblerSeedKey, vlib::kBdbScramblerSeedDefault);
    gBdbTablesBuilt =
        vlib::ScramblerBuild(password.c_str(), vlib::kBdbScramblerSalt, seed, gBdbTables);
    return gBdbTablesBuilt;
}

static int VLIBCBdbDbtEncodeBody(const DBT *pDbt, void *ppData, size_t *pcbData)
{
    VLIB_CHECK_ARG(((void *)0) != ppData, -1);
    VLIB_CHECK_ARG(NULL != pcbData, -1);
    VLIB_CHECK_ARG(NULL != pDbt, -1);
    if (*pcbData < pDbt->size) {
        VLOG_ERR("iLen is not enough!!");
        return -1;
    }
    memset(ppData, 0, *pcbData);
    if (!BdbTablesReady()) {
        VLOG_ERR("crypt failed");
        return -1;
    }
    vlib::ScramblerApply(gBdbTables, (const unsigned char *)pDbt->data, pDbt->size,
                         (unsigned char *)ppData);
    *pcbData = pDbt->size;
    return 0;
}

int VLIBCBdbDbtEncode(const DBT *pDbt, void *ppData, size_t *pcbData)
{
    return vlib::NoThrow([&] { return VLIBCBdbDbtEncodeBody(pDbt, ppData, pcbData); });
}
