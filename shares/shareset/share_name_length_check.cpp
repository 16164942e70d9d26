/*
 * Callback for an nftw walk that stops at the first file or folder whose own name is over
 * kEncNameMax bytes: the 1 it returns ends the walk, 0 lets it go on.
 */
#include <ftw.h>
#include <string.h>

#include "shareset_int.hpp"
#include "velm/eventlog.h"
#include "vlib/root.h"

using namespace velm::shareset;

/* The longest own name an encrypted folder can keep. */
static constexpr size_t kEncNameMax = 143;

int ShareNameLengthCheck(const char *szPath, const struct stat *, int flag, struct FTW *pFtw)
{
    if ((flag != FTW_F && flag != FTW_D && flag != FTW_DP) || !szPath || !pFtw)
        return 0;
    // base is where the last path component starts, so parent folders don't count; 143 bytes pass,
    // 144 do not.
    if (strlen(szPath + pFtw->base) <= kEncNameMax)
        return 0;
    unsigned int code = flag == FTW_F ? VELM_LOG_ENC_FILE_NAME_LONG : VELM_LOG_ENC_DIR_NAME_LONG;
    VELMLogSet1(3, 1, code, vlib::SysPath(szPath).c_str(), "", "", "");
    VLIB_ERR(VELM_ERR_NAME_TOO_LONG);
    return 1;
}
