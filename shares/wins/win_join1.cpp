// Joining a Windows domain (ADS first, NT4-style when that gives up) or leaving it for a
// workgroup. The files it changes (krb5.conf, nsswitch.conf, the domain files and the
// [global] keys of smb.conf) change as one set under the domain lock: a failure puts every
// one back, and a join cut off is put back by the next one. The user interface learns the
// outcome through the state file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "join_int.hpp"
#include "platform/clock.h"
#include "velm/group.h"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/unicode.h"

namespace {

const char kFunc[] = "VELMWinJoin1";

/* The join's own copy of the request: upper-cased names, the reduced user. */
struct WorkingCopy {
    VELMWINJOIN req;
    std::string domain, user, password;
};

bool Upper(const char *szText, char *szOut, size_t cbOut)
{
    if (VLIBCUnicodeUTF8StrUpper(szText, szOut, (int)cbOut) < 0 || (szText[0] && !szOut[0])) {
        VLIBCLog(LOG_ERR, "%s(%d) VLIBCUnicodeUTF8StrUpper error:%x\n", kFunc, __LINE__,
                 VLIBCErrGet());
        szOut[0] = '\0';
        return false;
    }
    return true;
}

/* The part of "DOMAIN\user@realm" after the first backslash, up to the first at sign
 * after it, in the caller's own text. */
void ReduceUser(char *szUser)
{
    char *start = strchr(szUser, '\\');
    start = start ? start + 1 : szUser;
    char *at = strchr(start, '@');
    if (at)
        *at = '\0';
    memmove(szUser, start, strlen(start) + 1);
}

bool BuildCopy(VELMWINJOIN &caller, WorkingCopy &work)
{
    char domain[1024] = "";
    if (!Upper(caller.szDomain, domain, sizeof(domain)))
        return false;
    if (caller.szUser)
        ReduceUser(caller.szUser);
    work.domain = domain;
    work.user = caller.szUser ? caller.szUser : "";
    work.password = caller.szPassword ? caller.szPassword : "";
    memset(&work.req, 0, sizeof(work.req));
    work.req.join = caller.join;
    work.req.keepSamba = caller.keepSamba;
    work.req.szDomain = work.domain.data();
    work.req.szUser = work.user.data();
    work.req.szPassword = work.password.data();
    const std::string servers(caller.szPasswordServer,
                              strnlen(caller.szPasswordServer, sizeof(work.req.szPasswordServer) - 1));
    std::string usable;
    if (!velm::JoinHostListUsable(servers.c_str(), usable))
        return false;
    memcpy(work.req.szPasswordServer, usable.data(), usable.size());
    if (caller.szRealm[0])
        Upper(caller.szRealm, work.req.szRealm, sizeof(work.req.szRealm));
    if (caller.szNetbiosName[0])
        Upper(caller.szNetbiosName, work.req.szNetbiosName, sizeof(work.req.szNetbiosName));
    return true;
}

/* Every value that a join writes into a configuration file or hands a tool. */
bool JoinValuesValid(const VELMWINJOIN &req)
{
    const bool dnsName = strchr(req.szDomain, '.') != nullptr;
    return (dnsName ? velm::JoinRealmValid(req.szDomain) : velm::JoinNetbiosNameValid(req.szDomain)) &&
           velm::JoinUserValid(req.szUser) &&
           velm::JoinHostListValid(req.szPasswordServer) &&
           (!req.szRealm[0] || velm::JoinRealmValid(req.szRealm)) &&
           (!req.szNetbiosName[0] || velm::JoinNetbiosNameValid(req.szNetbiosName));
}

std::string Etc(const char *szName)
{
    return vlib::rooted(std::string("/usr/velm/etc/") + szName);
}

/* What an earlier join or leave left that no longer serves: the join tool's log, and the
 * backups of the files (a change is now put back from its journal). */
void DropLeftovers()
{
    unlink((Etc("smb.conf") + ".bak").c_str());
    for (const char *name : {"workgroup.bak", "domain_user.bak", "domain_group.bak", "last_join_info"})
        unlink(velm::PrivatePath(name).c_str());
}

/* Puts every file of the change back, then starts the file service again when asked. */
int Restore(velm::JoinChange &change, bool startSamba)
{
    VLIBCLog(LOG_ERR, "%s(%d), Restore", kFunc, __LINE__);
    if (change.Abort() != 0)
        VLOG_ERR("not every file put back: the next join or leave finishes it [0x%04X]", VLIBCErrGet());
    if (startSamba)
        VelmWinNetwork(1);
    return -1;
}

int Fail(const char *szMessage)
{
    VELMWinState1Set(kFunc, szMessage);
    return -1;
}

/* A child of its own session with its standard streams on /dev/null; it never returns. */
template <typename Fn>
bool Detached(Fn body)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid > 0;
    VLIBCFileLockCloseAll();
    setsid();
    int fd = open(vlib::rooted("/dev/null").c_str(), O_RDWR);
    if (fd >= 0) {
        dup2(fd, STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (fd > STDERR_FILENO)
            close(fd);
    }
    body();
    _exit(0);
}

/* The trusted-domain list asked again, a second apart, until the domain answers: a list
 * built before winbindd answers would keep the domain left, or none. */
constexpr int kListTries = 30;

void TrustListBuiltOnceAnswered()
{
    for (int tries = 0; tries < kListTries; tries++) {
        if (VELMWinTrustDomainListBuild() == 0 || VLIBCErrGet() != VLIB_ERR_CHILD)
            return;
        PLATPause(1);
    }
    VLOG_ERR("the domain did not answer for its trusted domain list");
}

void StartListRefresh(bool listBuilt)
{
    bool forked = Detached([listBuilt] {
        int checks = 0;
        while (checks < 5 && VLIBCProcIsAlive("winbindd") != 1) {
            checks++;
            PLATPause(1);
        }
        if (checks == 5)
            VLOG_ERR("waitting winbindd start error");
        if (!listBuilt)
            TrustListBuiltOnceAnswered();
        VELMGroupDomainListRefresh(1);
        VELMUserDomainListRefresh(1);
        VLOG(LOG_INFO, "backup tdb");
        velm::RunTool({velm::kSambaScript, "bkptdb"}, nullptr, -1, nullptr);
    });
    if (!forked)
        VLOG_ERR("fork process to get domain user/group info fail");
}

void StartDiagnostic(const VELMWINJOIN &req)
{
    const std::string name = req.szNetbiosName, realm = req.szRealm;
    Detached([&] { velm::RunTool({velm::kDcTest, name, realm}, nullptr, -1, nullptr); });
}

/* A fresh controller of the domain information that does not answer on 445/tcp. */
bool ControllerUnreachable(const char *szServerKey, const char *szTimeKey)
{
    char dc[256] = "";
    if (VELMWinDomainInfoDCGet(szServerKey, szTimeKey, dc, sizeof(dc)) != 1 ||
        VLIBNetIsConnected(dc, 445, 5) == 1)
        return false;
    VLOG_ERR("445/tcp for DC [%s] is unreachable. Please check your network or firewall settings.", dc);
    VELMWinState1Set(kFunc, "445/tcp is unreachable for DC. Please check the network and firewall settings.");
    return true;
}

/* 0 joined, the change ready to be made; -1 failed (put back). */
int Join(VELMWINJOIN &req, velm::JoinChange &change)
{
    VLOG(LOG_INFO, "specify domain name=%s", req.szDomain);
    if (!strchr(req.szDomain, '.') && !req.szNetbiosName[0] &&
        strlen(req.szDomain) < sizeof(req.szNetbiosName))
        strcpy(req.szNetbiosName, req.szDomain);
    bool joined = false, unreachable = false;
    if (velm::WINIAdsJoin(req) == 0) {
        unreachable = ControllerUnreachable("ads:dc_name", "ads:mtime");
        joined = !unreachable;
    }
    /* A change that could not write its files is put back already: no NT4 attempt joins
     * for nothing. */
    if (!joined && !unreachable && !velm::JoinChangesFailed() && WININt4Join(&req) == 0)
        joined = !ControllerUnreachable("rpc:desthost", "rpc:mtime");
    if (!joined) {
        StartDiagnostic(req);
        return Restore(change, false);
    }
    if (VelmWinNetwork(0) != 1) {
        VLIBCLog(LOG_ERR, "%s(%d) stop samba service failed\n", kFunc, __LINE__);
        Fail(velm::kErrSystem);
        return Restore(change, false);
    }
    PLATPause(1);
    if (VELMWinNsswitchSet(1) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) modify nsswitch failed\n", kFunc, __LINE__);
        Fail(velm::kErrSystem);
        return Restore(change, !req.keepSamba);
    }
    if (!req.keepSamba && VelmWinNetwork(1) != 1) {
        VLIBCLog(LOG_ERR, "%s(%d) VelmWinNetwork fail", kFunc, __LINE__);
        Fail(velm::kErrSystem);
        return Restore(change, true);
    }
    return 0;
}


/* 0 left, the change ready to be made; -1 failed (put back). */
int Leave(VELMWINJOIN &req, velm::JoinChange &change)
{
    if (!req.keepSamba && VelmWinNetwork(0) != 1) {
        VLIBCLog(LOG_ERR, "%s(%d) win network error:%x", kFunc, __LINE__, VLIBCErrGet());
        Fail(velm::kErrSystem);
        return Restore(change, false);
    }
    bool ok = true;
    if (VELMWinNsswitchSet(0) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) modify nsswitch failed", kFunc, __LINE__);
        ok = false;
    } else if (ErrWINISmbConfModify1(&req, 0, 0) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) modify smb failed:%x", kFunc, __LINE__, VLIBCErrGet());
        ok = false;
    } else if (!req.keepSamba && VelmWinNetwork(1) != 1) {
        VLIBCLog(LOG_ERR, "%s(%d) VelmWinNetwork fail", kFunc, __LINE__);
        ok = false;
    }
    if (!ok) {
        Fail(velm::kErrSystem);
        return Restore(change, !req.keepSamba);
    }
    return 0;
}

/* The membership before the change, and what a made change still has to do after its
 * commit. The record is a file of the change itself, so that it stands exactly when the
 * change was made: a join or leave cut off after its commit is finished by the next one. */
struct Membership {
    bool join = false, wasMember = false, haveOldSid = false;
    /* The lists and the plugins are done: only the settings of the membership are left. */
    bool eventsDone = false;
    std::string oldName, oldSid;
};

std::string FinishPath()
{
    return vlib::rooted(velm::kJoinFinish);
}

/* Read under the domain lock, once a change cut off earlier was put back or finished. */
bool MembershipRead(Membership &m)
{
    char name[256] = "", sid[1024] = "";
    int wasMember = 0;
    if (WINIQuery1(name, sizeof(name), &wasMember, nullptr) != 0) {
        VLOG_ERR("Failed to get domain info.");
        return false;
    }
    m.wasMember = wasMember != 0;
    m.haveOldSid = m.wasMember && VELMWinDomSidGet(sid, sizeof(sid)) == 1;
    m.oldName = name;
    m.oldSid = sid;
    return true;
}

std::string FinishText(const Membership &m)
{
    return std::string("join=") + (m.join ? "1" : "0") + "\nwasMember=" + (m.wasMember ? "1" : "0") +
           "\nhaveOldSid=" + (m.haveOldSid ? "1" : "0") + "\noldName=" + m.oldName + "\noldSid=" +
           m.oldSid + "\neventsDone=" + (m.eventsDone ? "1" : "0") + "\n";
}

/* As a file of the running change: it stands exactly when the change is made. */
int FinishRecord(const Membership &m)
{
    return velm::JoinFileWrite(FinishPath(), FinishText(m));
}

/* 1 a record stands (read into m), 0 none, -1 unreadable (it stays). */
int FinishRecordRead(Membership &m)
{
    FILE *fp = fopen(FinishPath().c_str(), "re");
    if (!fp) {
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("cannot read what the last join or leave left to do: %m");
        return -1;
    }
    std::string line;
    while (vlib::ReadLine(fp, line)) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "join")
            m.join = value == "1";
        else if (key == "wasMember")
            m.wasMember = value == "1";
        else if (key == "haveOldSid")
            m.haveOldSid = value == "1";
        else if (key == "oldName")
            m.oldName = value;
        else if (key == "oldSid")
            m.oldSid = value;
        else if (key == "eventsDone")
            m.eventsDone = value == "1";
    }
    fclose(fp);
    return 1;
}

/* The domain joined is the one the box was a member of (the plugins' test). A membership
 * that cannot be read counts as another domain. */
bool SameDomain(const Membership &m)
{
    char name[256] = "", sid[1024] = "";
    int isMember = 0;
    if (!m.wasMember || WINIQuery1(name, sizeof(name), &isMember, nullptr) != 0 || !isMember)
        return false;
    if (!m.haveOldSid)
        return m.oldName == name;
    return VELMWinDomSidGet(sid, sizeof(sid)) == 1 && m.oldSid == sid;
}

/* The lists of the domain left: the trusted-domain list, the user and group lists and their
 * databases, which the refresh builds again for the domain joined. */
void DropDomainLists()
{
    const std::string dir = velm::PrivatePath("");
    DIR *d = opendir(dir.c_str());
    if (!d) {
        VLOG_ERR("cannot read %s to drop the lists of the domain left: %m", dir.c_str());
        return;
    }
    auto domainList = [](const std::string &name) {
        for (const char *list : {"domain_list", "domain_user", "domain_group"})
            if (name == list || name.rfind(std::string(list) + ".", 0) == 0)
                return true;
        return name.rfind(".db.domain_user", 0) == 0 || name.rfind(".db.domain_group", 0) == 0;
    };
    std::vector<std::string> names;
    while (const struct dirent *e = readdir(d))
        if (domainList(e->d_name))
            names.push_back(e->d_name);
    for (const std::string &name : names)
        if (unlinkat(dirfd(d), name.c_str(), 0) != 0 && errno != ENOENT)
            VLOG_ERR("cannot remove %s%s: %m", dir.c_str(), name.c_str());
    closedir(d);
}

/* What follows a made change: the domain lists started afresh after a join, the plugins
 * told, the membership recorded in the settings; then the record of what was left to do
 * goes. Settings that cannot be written now (their lock held elsewhere) leave the record,
 * marked so that the next join or leave does only that: false. */
bool Finish(Membership m)
{
    if (!m.eventsDone) {
        if (m.join) {
            velm::WINIDomainListBuildersStop();
            if (!SameDomain(m))
                DropDomainLists();
            StartListRefresh(VELMWinTrustDomainListBuild() == 0);
        }
        unlink(velm::PrivatePath(".cannot_connect_to_dc").c_str());
        velm::WINIDirSvsPluginNotify(m.oldName.c_str(), m.oldSid.c_str(), m.wasMember, m.haveOldSid);
        m.eventsDone = true;
    }
    if (VELMWinSetDomainJoined(m.join) != 0) {
        VLOG_ERR("Failed to save domain info.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        /* Written alone: the plugins were told, even when the change of the call that
         * finishes an earlier one is put back afterwards. */
        if (vlib::ReplaceFile(FinishPath().c_str(), FinishText(m)) != 0)
            VLOG_ERR("cannot note that the settings of the membership are left to do");
        return false;
    }
    if (unlink(FinishPath().c_str()) != 0 || !vlib::SyncFolderHolding(FinishPath()))
        VLOG_ERR("cannot remove the record of a finished join or leave: %m");
    return true;
}

/* A join or leave cut off after its commit, or whose settings could not be written: what
 * it did not do yet. What is still left then is done by this call's own change, which
 * records the membership again. */
void FinishLeftChange()
{
    Membership left;
    if (FinishRecordRead(left) != 1)
        return;
    VLOG(LOG_NOTICE, "finishing the %s that was made before", left.join ? "join" : "leave");
    Finish(left);
}

/* Makes the change; when it cannot be recorded it is put back, and a file service started
 * on the new files is started again on the old ones. */
int Make(const VELMWINJOIN &req, const Membership &m, velm::JoinChange &change)
{
    if (FinishRecord(m) == 0 && change.Commit() == 0)
        return 0;
    change.Abort();
    VLOG_ERR("the change of the join could not be recorded: put back [0x%04X]", VLIBCErrGet());
    Fail(velm::kErrSystem);
    if (!req.keepSamba) {
        VelmWinNetwork(0);
        VelmWinNetwork(1);
    }
    return -1;
}

int Join1(VELMWINJOIN &caller)
{
    /* A leave (also the configuration upgrade's) may name an empty account, never none. */
    const bool accountSet = caller.szUser && caller.szPassword;
    const bool accountGiven = accountSet && *caller.szUser && *caller.szPassword;
    if (!caller.szDomain || !*caller.szDomain || !accountSet || (caller.join && !accountGiven) ||
        !velm::JoinRecordTerminated(caller)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameters", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return Fail(velm::kErrSystem);
    }
    WorkingCopy work;
    if (!BuildCopy(caller, work))
        return Fail(velm::kErrSystem);
    VELMWINJOIN &req = work.req;
    if (req.join && !JoinValuesValid(req)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameters", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return Fail(velm::kErrSystem);
    }
    if (!req.join && !velm::JoinNetbiosNameValid(req.szDomain)) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameters\n", kFunc, __LINE__);
        return Fail(velm::kErrWorkgroup);
    }
    velm::JoinChange change;
    if (!change.Begin())
        return Fail(velm::kErrSystem);
    FinishLeftChange();
    Membership m;
    m.join = req.join != 0;
    if (!MembershipRead(m))
        return -1;
    DropLeftovers();
    if ((req.join ? Join(req, change) : Leave(req, change)) != 0 || Make(req, m, change) != 0)
        return -1;
    if (req.join)
        VELMWinSetWbinfoAuthUser(req.szDomain, req.szUser, req.szPassword);
    /* The membership stands, but is not yet one the rest of the system knows of: no
     * success, and the next join or leave finishes it. */
    if (!Finish(m))
        return Fail(velm::kErrSystem);
    VELMWinState1Set(kFunc, "success");
    return 0;
}

/* The user interface is told of every failure: one that no step reported yet reports
 * "Error System.", so that the state never stays at "start". */
void FailureReported()
{
    char error[1024] = "";
    const std::string state = vlib::rooted(VELM_WIN_STATE_FILE);
    if (VLIBCFileGetKeyValue(state.c_str(), "winstate_error", error, sizeof(error), 0) <= 0 ||
        strcmp(error, "start") == 0 || strcmp(error, "success") == 0)
        Fail(velm::kErrSystem);
}

}  // namespace

int VELMWinJoin1(VELMWINJOIN *pReq)
{
    VELMWinState1Set(kFunc, "start");
    if (!pReq) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameters", kFunc, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return Fail(velm::kErrSystem);
    }
    int ret = velm::NoThrow([&] { return Join1(*pReq); });
    if (ret != 0)
        FailureReported();
    return ret;
}
