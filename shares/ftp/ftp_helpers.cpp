#include <strings.h>

#include "ftp_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm {

std::string FtpSettingsPath()
{
    return vlib::rooted(VLIB_VELMINFO_CONF);
}

int FtpKeyGet(const char *szKey, char *szBuf, size_t cbBuf)
{
    szBuf[0] = '\0';
    int ret = VLIBCFileGetKeyValue(FtpSettingsPath().c_str(), szKey, szBuf, (int)cbBuf, 0);
    if (ret <= 0)
        szBuf[0] = '\0';
    return ret < 0 ? -1 : (ret > 0 ? 1 : 0);
}

bool FtpKeyIsYes(const char *szKey)
{
    char szValue[16];
    return FtpKeyGet(szKey, szValue, sizeof(szValue)) == 1 && strcasecmp(szValue, "yes") == 0;
}

}  // namespace velm
