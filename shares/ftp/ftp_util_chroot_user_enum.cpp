#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "ftp_int.hpp"
#include "user/user_int.hpp"
#include "velm/ftp.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

struct ListHolder {
    PVLIB_SZLIST p = nullptr;
    ~ListHolder() { VLIBCSzListFree(p); }
};

/* Reads the names into the two lists, each in collation order. 0 / -1. */
int ReadNames(FILE *fp, PVLIB_SZLIST *ppList, PVLIB_SZLIST *ppDomain, bool domainsAllowed)
{
    std::string line;
    while (vlib::ReadLine(fp, line)) {
        if (line.empty() || line[0] == '\n' || line[0] == '#')
            continue;
        if (line.back() == '\n')
            line.pop_back();
        const bool domain = line.find('\\') != std::string::npos;
        if (domain && !domainsAllowed)
            continue;
        if (VLIBCSzListPush(domain ? ppDomain : ppList, line.c_str()) < 0) {
            VLOG_ERR("%s(%d) VLIBCSzListPush failed!! err=[%d]", VLIB_SRC_FILE, __LINE__,
                     VLIBCErrGet());
            return -1;
        }
    }
    if (ferror(fp)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMFTPUtilChrootUserEnum(PVLIB_SZLIST *ppList)
{
    if (!ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        ListHolder domains;
        domains.p = VLIBCSzListAlloc(1024);
        if (!domains.p) {
            VLIBCLog(LOG_ERR, "%s (%d) Failed to malloc for list.", VLIB_SRC_FILE, __LINE__);
            return -1;
        }
        const bool domainsAllowed = velm::FtpKeyIsYes("enableduserhome");
        vlib::FilePtr fp(fopen(vlib::rooted(VELM_FTP_CHROOT_CONF).c_str(), "re"));
        if (!fp) {
            if (errno == ENOENT)
                return 0;
            VLIBCLog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", VLIB_SRC_FILE, __LINE__,
                     strerror(errno));
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        (*ppList)->sortFlags = VLIB_SZLIST_SORT_CASE;
        domains.p->sortFlags = VLIB_SZLIST_SORT_CASE;
        int ret = ReadNames(fp.get(), ppList, &domains.p, domainsAllowed);
        (*ppList)->sortFlags = VLIB_SZLIST_SORT_NONE;
        domains.p->sortFlags = VLIB_SZLIST_SORT_NONE;
        if (ret != 0)
            return -1;
        if (domainsAllowed && !VLIBCSzListOr(ppList, domains.p, VLIB_SZLIST_SET_INPLACE))
            return -1;
        return (int)(*ppList)->nItem;
    });
}
