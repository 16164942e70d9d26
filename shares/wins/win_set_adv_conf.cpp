// The advanced options written into [global] of "smbinfo.conf": the file is rebuilt from
// its [global] and the new keys in a fresh temporary file, then renamed over it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/smbconf.hpp"
#include "vlib/strutil.h"

namespace {

const char *YesNo(int value)
{
    return value ? "yes" : "no";
}

bool SharingKeys(const VELMWINADVCONF &conf, velm::HashPtr &hash)
{
    const std::string level = std::to_string(conf.logLevel);
    return velm::HashSet(hash, "follow symlinks", YesNo(conf.followSymlinks)) &&
           velm::HashSet(hash, "wide links", YesNo(conf.wideLinks)) &&
           velm::HashSet(hash, "allow insecure widelinks", YesNo(conf.wideLinks)) &&
           velm::HashSet(hash, "msdfs root", YesNo(conf.msdfsRoot)) &&
           velm::HashSet(hash, "vfs objects", conf.vfsDirsort ? "dirsort" : "") &&
           velm::HashSet(hash, "enable veto files", YesNo(conf.enableVetoFiles)) &&
           velm::HashSet(hash, "reset on zero vc", YesNo(conf.resetOnZeroVc)) &&
           velm::HashSet(hash, "log level", level.c_str()) &&
           velm::HashSet(hash, "veto files", conf.szVetoFiles);
}

/* The names of "register nic" that are existing interfaces, joined with ','. */
bool RegisterNic(const char *szNames, std::string &out)
{
    out.clear();
    if (!*szNames)
        return true;
    PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
    if (!list)
        return false;
    bool ok = VLIBCStrSep(szNames, ",", &list) >= 0 && VELMWinCheckNic(list) >= 0;
    for (int i = 0; ok && i < list->nItem; i++)
        out += (i ? "," : "") + std::string(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    return ok;
}

bool DomainKeys(const VELMWINADVCONF &conf, velm::HashPtr &hash)
{
    std::string nics;
    const std::string groups = std::to_string(conf.winbindExpandGroups);
    return RegisterNic(conf.szRegisterNic, nics) &&
           velm::HashSet(hash, "enable nt4 enum", YesNo(conf.enableNt4Enum)) &&
           velm::HashSet(hash, "server signing", YesNo(conf.serverSigning)) &&
           velm::HashSet(hash, "advanced_domain_option", YesNo(conf.advancedDomainOption)) &&
           velm::HashSet(hash, "register nic", nics.c_str()) &&
           velm::HashSet(hash, "winbind expand groups", groups.c_str());
}

/* The section as the file's whole text. */
bool SectionText(const VLIB_SZHASH *pHash, std::string &text)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    if (!fp)
        return false;
    bool ok = VLIBCSzHash2File(fp, "global", pHash, "    %s=%s\n") == 0;
    ok = fclose(fp) == 0 && ok;
    if (ok)
        text.assign(buf, len);
    free(buf);
    return ok;
}

int SetAdvConf(const VELMWINADVCONF &conf, int type)
{
    // Read and rewritten under lock_smb: a setter of the other kind of options beside this one
    // would otherwise write back [global] as it read it, without these keys.
    velm::JoinFileLock lock(velm::kLockSmbSettings);
    if (!lock.Held())
        return -1;
    const std::string file = vlib::rooted(velm::kSmbInfoConf);
    velm::HashPtr hash = velm::SectionRead(file, "global");
    if (!hash)
        return -1;
    if ((type & VELM_WIN_ADV_DOMAIN) && !DomainKeys(conf, hash)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if ((type & VELM_WIN_ADV_SHARING) && !SharingKeys(conf, hash)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    std::string text;
    if (!SectionText(hash.get(), text)) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return vlib::ReplaceFile(file.c_str(), text) == 0 ? 0 : -1;
}

/* A text the file server reads back as written at a line's end: no control byte, no last
 * backslash (it would join the next line), no blanks at the ends or in a run (it trims and
 * folds them, so "/a  b/" would veto another name). */
bool TextsValid(const VELMWINADVCONF &conf)
{
    return memchr(conf.szVetoFiles, '\0', sizeof(conf.szVetoFiles)) &&
           memchr(conf.szRegisterNic, '\0', sizeof(conf.szRegisterNic)) &&
           vlib::SmbValueWritable(conf.szVetoFiles) && vlib::SmbValueWritable(conf.szRegisterNic);
}

}  // namespace

int VELMWinSetAdvConf(const VELMWINADVCONF *pConf, int type)
{
    VLIB_CHECK_ARG(nullptr != pConf, -1);
    if (type < VELM_WIN_ADV_SHARING || type > VELM_WIN_ADV_ALL || !TextsValid(*pConf)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] { return SetAdvConf(*pConf, type); });
}
