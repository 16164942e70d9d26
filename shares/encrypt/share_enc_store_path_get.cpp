#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "velm/share_encrypt.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMShareEncStorePathGet(const char *szSharePath, char *szBuf, size_t cbBuf)
{
    if (!szSharePath || !szBuf || cbBuf == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *slash = strrchr(szSharePath, '/');
    if (!slash || !slash[1]) {
        VLOG_ERR("[%s] path error", szSharePath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int n = snprintf(szBuf, cbBuf, "%.*s/@%s@", (int)(slash - szSharePath), szSharePath, slash + 1);
    if (n < 0 || (size_t)n >= cbBuf) {
        szBuf[0] = '\0';
        VLIB_ERR(0xBF00);
        return -1;
    }
    return 0;
}
