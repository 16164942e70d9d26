// The advanced options of the file service from [global] of "smbinfo.conf".
#include <stdlib.h>
#include <string.h>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// Ties an option name to the int member it sets, so that Fill handles the yes/no options in one
// loop.
struct BoolKey {
    const char *key;
    int VELMWINADVCONF::*field;
};

const BoolKey kBoolKeys[] = {
    {"follow symlinks", &VELMWINADVCONF::followSymlinks},
    {"wide links", &VELMWINADVCONF::wideLinks},
    {"msdfs root", &VELMWINADVCONF::msdfsRoot},
    {"enable veto files", &VELMWINADVCONF::enableVetoFiles},
    {"server signing", &VELMWINADVCONF::serverSigning},
    {"enable nt4 enum", &VELMWINADVCONF::enableNt4Enum},
    {"reset on zero vc", &VELMWINADVCONF::resetOnZeroVc},
    {"advanced_domain_option", &VELMWINADVCONF::advancedDomainOption},
};

// Cuts a value longer than cbOut - 1 bytes without an error. A null value leaves the buffer as it
// was, and cbOut must be at least 1.
void CopyText(const char *szValue, char *szOut, size_t cbOut)
{
    if (!szValue)
        return;
    size_t len = strnlen(szValue, cbOut - 1);
    memcpy(szOut, szValue, len);
    szOut[len] = '\0';
}

// Expects a zeroed conf, because the log level and the text members are not touched when their
// keys are absent.
void Fill(const VLIB_SZHASH *pHash, VELMWINADVCONF &conf)
{
    for (const BoolKey &b : kBoolKeys) {
        const char *value = VLIBCSzHashGetValue(pHash, b.key);
        // The match is exact: "Yes", "true" or a missing key all give 0.
        conf.*b.field = value && strcmp(value, "yes") == 0;
    }
    const char *vfs = VLIBCSzHashGetValue(pHash, "vfs objects");
    // The whole value must be this one word; a list of several modules that includes it gives 0.
    conf.vfsDirsort = vfs && strcmp(vfs, "dirsort") == 0;
    if (const char *level = VLIBCSzHashGetValue(pHash, "log level"))
        conf.logLevel = (int)strtol(level, nullptr, 10);
    CopyText(VLIBCSzHashGetValue(pHash, "veto files"), conf.szVetoFiles, sizeof(conf.szVetoFiles));
    CopyText(VLIBCSzHashGetValue(pHash, "register nic"), conf.szRegisterNic,
             sizeof(conf.szRegisterNic));
    const char *expand = VLIBCSzHashGetValue(pHash, "winbind expand groups");
    long groups = expand ? strtol(expand, nullptr, 10) : 0;
    // Values outside 1 to 99 fall back to 1: "5" gives 5, while "0", "100" and a missing key give
    // 1.
    conf.winbindExpandGroups = groups >= 1 && groups <= 99 ? (int)groups : 1;
}

}  // namespace

int VELMWinGetAdvConf(VELMWINADVCONF *pConf)
{
    VLIB_CHECK_ARG(nullptr != pConf, -1);
    memset(pConf, 0, sizeof(*pConf));
    return velm::NoThrow([&] {
        velm::HashPtr hash = velm::SectionRead(vlib::rooted(velm::kSmbInfoConf), "global");
        // A section that cannot be read still counts as success and leaves the structure zeroed;
        // only running out of memory fails.
        if (!hash)
            return VLIBCErrGet() == VLIB_ERR_NO_MEMORY ? -1 : 0;
        if (hash->nItems > 0)
            Fill(hash.get(), *pConf);
        return 0;
    });
}
