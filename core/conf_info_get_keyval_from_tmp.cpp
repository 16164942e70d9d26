// Reads a setting copied into "/tmp/<key>".
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "conf_tmp_key_path.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/velminfo.h"

static int GetFromTmp(const char *szKey, char *szBuf, int cbBuf)
{
    std::string path;
    if (!szKey || !szBuf || cbBuf <= 0 || !vlib::ConfTmpKeyPath(szKey, path)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* A copy counts only when this system wrote it: /tmp is open to everyone. */
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0);
    FILE *fp = fd < 0 ? nullptr : fdopen(fd, "r");
    if (!fp) {
        if (fd >= 0)
            close(fd);
        VLIBCErrSetEx(code, szFile, line);  // a copy that cannot be read sets no error code
        return -1;
    }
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
