#include <string>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

/* The database is built in a private folder of this process, made beside the live one
 * under a name no one can predict and removed with whatever a failed build left in it, and
 * then moved over the live one: a failed build keeps the last good database. */
int VELMShareDBRebuild(void)
{
    return velm::NoThrow([] {
        const std::string live(VELM_SHAREDB_PATH), tmp(VELM_SHAREDB_TMP_PATH);
        const std::string leaf = live.substr(live.rfind('/') + 1);
        vlib::Scratch scratch(live.substr(0, live.rfind('/')));
        if (scratch.Make(tmp.substr(tmp.rfind('/') + 1) + ".") != 0)
            return -1;
        PVELMSHAREDB pDb = nullptr;
        if (VELMShareDBOpen(&pDb, scratch.PathOf(leaf).c_str()) < 0) {
            VLOG_ERR("the share db could not be built (velmerr=0x%04X), the last good one is kept.",
                     VLIBCErrGet());
            velm::ShareDBOpenFailed();
            return -1;
        }
        VELMShareDBClose(pDb);
        return scratch.Place(leaf, leaf);
    });
}
