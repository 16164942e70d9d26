// The service table: which script or signal each mask bit stands for, per action, and
// which result bit reports it. The rows are walked in this order.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "control_int.hpp"
#include "velm/afp.h"
#include "velm/backup.h"
#include "velm/ftputil.h"
#include "velm/servicectl.h"
#include "velm/wins.h"
#include "vlib/kvfile.h"
#include "vlib/proc.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

enum class Kind {
    None,          // nothing run, not reported
    Mark,          // nothing run, reported
    Word,          // the script with one word
    StopStart,     // "stop", then "start"
    StopChain,     // "stop", and only when it ran, "start"
    Custom,        // a function of its own
};

/* When a script's run counts as done. */
enum class Report { Ran, Exit0, Always };

// What one row does for one action. Word uses word and report, StopStart uses report, Custom uses
// fn and arg; fields a kind does not use keep their defaults.
struct Act {
    Kind kind;
    const char *word = nullptr;
    Report report = Report::Ran;
    bool (*fn)(const char *szArg) = nullptr;
    const char *arg = nullptr;
};

// One service: mask is the bit that requests it, result the bit returned when its action counts as
// done. Rows may share a result bit: 0x200 belongs to three Apache rows, so it says that at least
// one of them was done.
struct Row {
    unsigned int mask;
    unsigned int result;
    bool skipWithApps;  // acted on through the application group when 0x20 is set too
    const char *script;
    Act acts[4];        // stop, start, restart, reload
};

// Turns a script's status into done or not done. An exit status of 1 counts for Ran and Always but
// not for Exit0; a negative status, meaning the script did not run, counts only for Always.
bool Counts(int status, Report report)
{
    switch (report) {
    case Report::Always:
        return true;
    case Report::Exit0:
        return status == 0;
    case Report::Ran:
        break;
    }
    return status >= 0;
}

/* The shell line "/bin/kill -HUP `cat <pid file>`" done without a shell. */
bool HupPidFile(const char *szPidFile)
{
    return velm::SignalByPidFile(szPidFile, SIGHUP);
}

// Done only when both afpd and papd were signalled. A failure at afpd returns at once and leaves
// papd alone.
bool AfpReload(const char *)
{
    if (VELMAFPUtilQueryNetwork() <= 0 || VELMAFPUtilIsRunning() != 1)
        return false;
    if (!HupPidFile("/var/run/afpd.pid"))
        return false;
    return vlib::RunRooted("/usr/bin/killall", "-HUP", "papd") == 0;
}

bool SmbReload(const char *)
{
    if (!VELMWinSambaIsEnabled())
        return false;
    bool sent = HupPidFile("/var/run/nmbd.pid");
    // The call stands left of "|| sent" so that smbd is signalled even when nmbd already was; the
    // other way round, a first success would skip it. The same holds for winbindd below, which is
    // signalled only on a domain member. One signal sent is enough to report the reload.
    sent = HupPidFile("/var/run/smbd.pid") || sent;
    if (VLIBCFileCheckKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "domainjoined", "yes",
                               0) == 1)
        sent = HupPidFile("/var/run/winbindd.pid") || sent;
    return sent;
}

bool FtpReload(const char *)
{
    return VELMServiceFTPIsEnabled() == 1 &&
           vlib::RunRooted("/usr/bin/killall", "-HUP", "ftpd") == 0;
}

// The cancel script runs whenever it is present, even with network backup disabled, and its status
// is ignored; the result comes from the service call alone.
bool NetBkpStop(const char *)
{
    const char *szCancel = "/usr/velm/bin/backup_taskcancel_all";
    if (access(vlib::rooted(szCancel).c_str(), F_OK) == 0)
        vlib::RunRooted(szCancel);
    return VELMNetBkpIsEnabled() && VELMNetBkpService(VLIB_SERVICE_STOP) == 0;
}

bool NetBkpStart(const char *)
{
    return VELMNetBkpIsEnabled() && VELMNetBkpService(VLIB_SERVICE_START) == 0;
}

bool CrondReload(const char *)
{
    struct stat st;
    const char *szPidFile = "/var/run/crond.pid";
    // The pid file must exist and be a regular file, otherwise no signal is sent and the reload is
    // not reported.
    return stat(vlib::rooted(szPidFile).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           HupPidFile(szPidFile);
}

bool NfsReload(const char *)
{
    /* A listing that fails tells nothing: the reload is not reported done. */
    int pids[1];
    // One slot is enough, since only the sign of the count is used and the pids are not.
    const int alive = VLIBCPs("[nfsd]", pids, 1);
    // With no nfsd process there is nothing to reload, which counts as done.
    if (alive <= 0)
        return alive == 0;
    return vlib::RunRooted("/usr/sbin/exportfs", "-ar") >= 0;
}

// Removes two marker files and returns false, so the action is not reported; its row has no result
// bit either.
bool RecoveryClear(const char *)
{
    unlink(vlib::rooted("/tmp/do_recover.chk").c_str());
    unlink(vlib::rooted("/tmp/do_recover_status.chk").c_str());
    return false;
}

/* The SFTP service has actions of its own, each reported when it succeeds. */
template <int kSftpAction>
bool Sftp(const char *)
{
    return VELMFTPUtilSFTPService(kSftpAction) == 0;
}

/* Printing is two daemons, each told the action's word. */
bool Printing(const char *szWord)
{
    // The two scripts run one after the other whatever the first returns, and one exit status of 0
    // is enough to report the action.
    bool done = velm::RunRcScript("S55cupsd.sh", szWord) == 0;
    return velm::RunRcScript("S56gcpd.sh", szWord) == 0 || done;
}

constexpr Act kNone{Kind::None};
constexpr Act kMark{Kind::Mark};

constexpr Act W(const char *word, Report report = Report::Ran)
{
    return {Kind::Word, word, report};
}

constexpr Act Fn(bool (*fn)(const char *), const char *arg = nullptr)
{
    return {Kind::Custom, nullptr, Report::Ran, fn, arg};
}

// For StopStart the report also decides whose status matters: Exit0 looks at the start alone, Ran
// accepts either script having run.
constexpr Act kStopStartExit0{Kind::StopStart, nullptr, Report::Exit0};
constexpr Act kStopStartRan{Kind::StopStart, nullptr, Report::Ran};
constexpr Act kStopChain{Kind::StopChain};

/* Stop, start and restart with their own words, each reported when it ran. */
#define VELM_PLAIN3 W("stop"), W("start"), W("restart")

// The acts stand in action order and are picked by action - 1. Mask and result bits are numbered
// separately: a start request of 0x10 runs "S99ftpd.sh start" and, when it ran, returns 0x8.
const Row kRows[] = {
    {0x1, 0x1, false, "S81atalk.sh",
     {W("stop", Report::Exit0), W("start", Report::Always), kStopStartExit0, Fn(AfpReload)}},
    {0x4, 0x4, false, "S80samba.sh", {W("stop"), W("start"), kStopStartRan, Fn(SmbReload)}},
    {0x10, 0x8, false, "S99ftpd.sh", {VELM_PLAIN3, Fn(FtpReload)}},
    {0x4000000, 0x10000000, false, nullptr,
     {Fn(Sftp<VELM_SFTP_STOP>), Fn(Sftp<VELM_SFTP_START>), Fn(Sftp<VELM_SFTP_RESTART>),
      Fn(Sftp<VELM_SFTP_RELOAD>)}},
    {0x2, 0x100, true, "S86velmkvw.sh", {VELM_PLAIN3, W("restart")}},
    {0x800, 0x1000, true, nullptr, {kMark, kMark, kMark, kMark}},
    {0x1000, 0x2000, true, "S66velmindexd.sh", {VELM_PLAIN3, W("restart")}},
    {0x20, 0, false, nullptr, {kNone, kNone, kNone, kNone}},  // the application group
    {0x100, 0x80, false, nullptr, {Fn(NetBkpStop), Fn(NetBkpStart), kNone, kNone}},
    {0x80000000u, 0x200, false, "S97apache-sys.sh",
     {VELM_PLAIN3, Fn(HupPidFile, "/var/run/httpd-sys.pid")}},
    {0x40, 0x200, false, "S97apache-user.sh",
     {VELM_PLAIN3, Fn(HupPidFile, "/var/run/httpd-user.pid")}},
    {0x400000, 0x200, false, "S97apache-webdav.sh",
     {VELM_PLAIN3, Fn(HupPidFile, "/var/run/httpd-webdav.pid")}},
    {0x200, 0x40, true, nullptr, {kMark, kMark, kNone, kNone}},
    {0x400, 0x800, false, nullptr,
     {Fn(Printing, "stop"), Fn(Printing, "start"), Fn(Printing, "restart"),
      Fn(Printing, "reload")}},
    {0x8, 0x4000, false, "S04crond.sh", {W("stop"), W("start"), kStopChain, Fn(CrondReload)}},
    {0x80, 0x8000, false, "S77velmmkthumbd.sh", {W("stop"), W("start"), kStopChain, kNone}},
    {0x4000, 0x20000, false, "S88velmmkflvd.sh", {W("stop"), W("start"), kStopChain, kNone}},
    {0x2000, 0x10000, true, "S82surveillance.sh", {W("stop"), W("start"), kStopChain, kNone}},
    {0x8000, 0x40000, false, "S83nfsd.sh", {VELM_PLAIN3, Fn(NfsReload)}},
    {0x10000, 0, false, nullptr, {Fn(RecoveryClear), kNone, kNone, kNone}},
    {0x20000, 0x80000, false, "S99avahi.sh", {VELM_PLAIN3, kNone}},
    {0x40000, 0x100000, false, "S13velmrelayd.sh", {VELM_PLAIN3, W("hup")}},
    {0x80000, 0x200000, false, "S23velmlogd.sh",
     {W("stop", Report::Exit0), W("start", Report::Exit0), W("restart", Report::Exit0), kNone}},
    {0x100000, 0x400000, false, "S78iscsitrg.sh", {VELM_PLAIN3, kNone}},
    {0x800000, 0x1000000, false, "S11nslcd.sh", {VELM_PLAIN3, kNone}},
    {0x2000000, 0x8000000, false, "S10slapd.sh", {VELM_PLAIN3, kNone}},
    {0x200000, 0x800000, false, "S02pppoerelay.sh", {VELM_PLAIN3, kNone}},
};

#undef VELM_PLAIN3

// Carries out one act of a row and tells whether the row's result bit is to be set.
bool RowDone(const Row &row, const Act &act)
{
    switch (act.kind) {
    case Kind::None:
        return false;
    case Kind::Mark:
        return true;
    case Kind::Word:
        return Counts(velm::RunRcScript(row.script, act.word), act.report);
    case Kind::StopStart: {
        int stopped = velm::RunRcScript(row.script, "stop");
        int started = velm::RunRcScript(row.script, "start");
        // The start is tried even when the stop could not run. If the stop ran but the start gave
        // -1, a Ran act is still reported while an Exit0 act is not.
        return Counts(started, act.report) || (act.report == Report::Ran && stopped >= 0);
    }
    case Kind::StopChain:
        // A stop that could not run skips the start. A stop that ran with a nonzero exit status
        // does not.
        return velm::RunRcScript(row.script, "stop") >= 0 &&
               velm::RunRcScript(row.script, "start") >= 0;
    case Kind::Custom:
        return act.fn(act.arg);
    }
    return false;
}

struct AppDaemon {
    const char *script;
    unsigned int result;
};

// The first four carry the same result bits as the table rows of their scripts, so callers see one
// bit whichever way the daemon was reached. The two databases have no row and are run only through
// the group.
const AppDaemon kSurveillance{"S82surveillance.sh", 0x10000};
const AppDaemon kKvw{"S86velmkvw.sh", 0x100};
const AppDaemon kIndex{"S66velmindexd.sh", 0x2000};
const AppDaemon kLog{"S23velmlogd.sh", 0x200000};
const AppDaemon kPgsql{"S20pgsql.sh", 0x20};
const AppDaemon kMysql{"S21mysql.sh", 0x10};

// Runs the script in every case; with reported false only the result bit is held back.
unsigned int AppRun(const AppDaemon &daemon, const char *szWord, bool reported = true)
{
    return velm::RunRcScript(daemon.script, szWord) >= 0 && reported ? daemon.result : 0;
}

/* The application group: the databases start first and stop last. */
unsigned int AppGroup(int action)
{
    unsigned int done = 0;
    if (action == VLIB_SERVICE_STOP) {
        for (const AppDaemon *d : {&kSurveillance, &kKvw, &kIndex, &kLog, &kPgsql, &kMysql})
            done |= AppRun(*d, "stop");
    } else if (action == VLIB_SERVICE_START) {
        for (const AppDaemon *d : {&kPgsql, &kMysql, &kLog, &kIndex, &kKvw, &kSurveillance})
            done |= AppRun(*d, "start");
    } else {
        // Restart and reload both come here. The daemons are stopped before the databases restart
        // and started again after them. These stops are not reported, so a daemon's bit shows that
        // its start ran, not merely its stop.
        for (const AppDaemon *d : {&kSurveillance, &kKvw, &kIndex, &kLog})
            AppRun(*d, "stop", false);
        for (const AppDaemon *d : {&kPgsql, &kMysql})
            done |= AppRun(*d, "restart");
        for (const AppDaemon *d : {&kLog, &kIndex, &kKvw, &kSurveillance})
            done |= AppRun(*d, "start");
    }
    return done;
}

}  // namespace

// Applies one action to every service in the mask and returns the result bits of those that were
// done. A failing row does not end the walk.
unsigned int velm::ServiceTableWalk(unsigned int mask, int action)
{
    // This check must precede the table look-up, because action - 1 indexes acts. An action out of
    // range runs nothing and returns 0.
    if (action < VLIB_SERVICE_STOP || action > VLIB_SERVICE_RELOAD)
        return 0;
    bool apps = mask & VLIB_SERVICE_APPS;
    unsigned int done = 0;
    for (const Row &row : kRows) {
        // Keeps a daemon from being handled twice: with mask 0x22 the 0x2 row is passed over and
        // S86velmkvw.sh runs once, from the group, still reporting 0x100. The flagged rows 0x800
        // and 0x200 have no daemon in the group, so their bits stay clear when it is requested.
        if (!(mask & row.mask) || (row.skipWithApps && apps))
            continue;
        if (row.mask == VLIB_SERVICE_APPS) {
            done |= AppGroup(action);
            continue;
        }
        if (RowDone(row, row.acts[action - 1]))
            done |= row.result;
        // The share cache is dropped after a Samba start, restart or reload even when the row was
        // not done.
        if (row.mask == VLIB_SERVICE_SMB && action != VLIB_SERVICE_STOP)
            VELMWinValidShareCacheRemove();
    }
    return done;
}
