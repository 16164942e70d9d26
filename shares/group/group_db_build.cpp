// Fills a group cache set from /etc/group (member lists resolved against the user
// cache), the directory-group list and /etc/group_desc.
#include <errno.h>
#include <stdlib.h>

#include <unordered_set>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

/* One /etc/group line: name value and id key. 0, or -1. */
static int StoreGroupLine(PVELMGROUPDB pDb, PVELMUSERDB pUserDb, const std::string &line,
                          char **pszMembers, size_t *pcbMembers, std::unordered_set<std::string> &seen,
                          velm::UserDomainNames &domain)
{
    size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1), c3 = line.find(':', c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || c3 == std::string::npos)
        return 0;
    std::string upper;
    if (!velm::UpperName(line.substr(0, c1).c_str(), 129, upper)) {
        VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", line.substr(0, c1).c_str());
        return 0;
    }
    /* The system's look-ups take the first line of a name. */
    if (!seen.insert(upper).second) {
        VLOG(LOG_NOTICE, "a later /etc/group line of group [%s] is skipped", line.substr(0, c1).c_str());
        return 0;
    }
    const std::string gidField = line.substr(c2 + 1, c3 - c2 - 1);
    uint32_t gid = 0;
    if (!velm::ParseAccountNumber(gidField, gid) || (gid == 0 && gidField[0] != '0')) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    if (velm::UserGetValidUserListText(line.c_str() + c3 + 1, pszMembers, pcbMembers, nullptr, pUserDb,
                                       domain) != 0) {
        VLOG_ERR("VELMUserGetValidUserList2() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    /* The resolved list is stored whole, never cut to the source line's length. */
    const std::string value = line.substr(0, c3) + ":" + *pszMembers;
    if (velm::BdbSetText(pDb->pName, upper, value) != 0 ||
        velm::BdbSetText(pDb->pId, velm::IdKey(gid), upper) != 0) {
        VLOG_ERR("VLIBCBdbSet() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}

static int GroupFileBuild(PVELMGROUPDB pDb, PVELMUSERDB pUserDb, FILE *fp)
{
    char *szMembers = nullptr;
    size_t cbMembers = 0;
    std::string line;
    std::unordered_set<std::string> seen;
    /* Whether domain names resolve is read once for the whole build, not once a group. */
    velm::UserDomainNames domain;
    int ret = 0;
    while (ret == 0 && vlib::ReadLine(fp, line)) {
        if (line[0] == '#')
            continue;
        if (line.back() == '\n')
            line.pop_back();
        ret = StoreGroupLine(pDb, pUserDb, line, &szMembers, &cbMembers, seen, domain);
    }
    free(szMembers);
    if (ret == 0 && ferror(fp)) {
        VLOG_ERR("feof failed. errno=%d/%m", errno);
        VLIB_ERR(VLIB_ERR_READ);
        ret = -1;
    }
    return ret;
}

static int BuildSteps(PVELMGROUPDB pDb)
{
    // The sources as they are before they are read (see the user cache's build).
    const velm::SourceStamp group = velm::StampSource("/etc/group"),
                            desc = velm::StampSource("/etc/group_desc");
    const std::string groupPath = vlib::rooted("/etc/group");
    vlib::FilePtr fp(fopen(groupPath.c_str(), "re"));
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    PVELMUSERDB pUserDb = VELMUserDBOpen();
    if (!pUserDb) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int ret = GroupFileBuild(pDb, pUserDb, fp.get());
    VELMUserDBClose(pUserDb);
    if (ret != 0)
        return -1;
    if (velm::StoreCurrentId(pDb->pId, groupPath.c_str(), "_@GID__INDEX@_", 65536, 65536 + 30000,
                             VELM_GROUPDB_KEY_CURRENT_GID) != 0)
        return -1;
    if (GroupDBLDAPBuild(pDb->pName) != 0) {
        const char *site = VLIBCErrFileGet();
        VLOG_ERR("GroupDBLDAPBuild() failed! [0x%04X %s:%d]", VLIBCErrGet(), site ? site : "",
                 VLIBCErrLineGet());
        velm::LogDirectoryBuildFailure();
    }
    if (velm::LineFileBuild(pDb->pDesc, vlib::rooted("/etc/group_desc").c_str(), ":", 128,
                            "group") != 0)
        return -1;
    if (GroupDbConfSyncTimeSet(pDb, nullptr, nullptr) != 0)
        return -1;
    return velm::KeepSourceTimes({{pDb->pId, group}, {pDb->pName, group}, {pDb->pDesc, desc}});
}

int VELMGroupDBBuild(PVELMGROUPDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName && nullptr != pDb->pId, -1);
    return velm::NoThrow([&] { return BuildSteps(pDb); });
}
