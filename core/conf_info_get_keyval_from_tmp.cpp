// Reads a setting copied into "/tmp/<key>".
#include <stdio.h>

#include <string>

#include "kvfile_internal.hpp"
#include "conf_tmp_key_path.hpp"
#include "vlib/error.h"
#include "vlib/velminfo.h"

static int GetFromTmp(const char *szKey, char *szBuf, int cbBuf)
{
    std::string path;
    if (!szKey || !szBuf || cbBuf <= 0 || !vlib::ConfTmpKeyPath(szKey, path)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    FILE *fp = fopen(path.c_str(), "r");
    if (!fp)
        return -1;
    szBuf[0] = '\0';
    if (!fgets(szBuf, cbBuf, fp))
        szBuf[0] = '\0';
    fclose(fp);
    return 0;
}

int VLIBCINFOGetKeyValFromTmp(const char *szKey, char *szBuf, int cbBuf)
{
    return vlib::NoThrow([&] { return GetFromTmp(szKey, szBuf, cbBuf); });
}
