// Installs the chosen name-server list as /etc/resolv.conf: the static list once, else
// the PPPoE or DHCP client's. The new file is renamed over the old one, which a copy in
// resolv.conf.update keeps while it is replaced: /etc/resolv.conf is never missing, and
// a failure leaves it as it was (and a static list to apply again).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "velm/servicectl.h"
#include "vlib/filelock.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/proc_run.hpp"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

enum class Source { None, Unknown, Static, Pppoe, Dhcp };

/* 1 static, 0 not (an absent key or file counts as not static), -1 when the settings
 * cannot be read. */
int StaticMode()
{
    const std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    char mode[32] = "";
    const int got = VLIBCFileGetKeyValue(conf.c_str(), "dns_mode", mode, sizeof(mode), 0);
    if (got < 0 && VLIBCErrGet() != VLIB_ERR_BUFFER_SMALL &&
        (access(conf.c_str(), F_OK) == 0 || errno != ENOENT))
        return -1;
    return got > 0 && strcasecmp(mode, "static") == 0 ? 1 : 0;
}

/* A client whose state cannot be read (a failed process listing) fails the choice:
 * its file is neither installed nor removed on a guess. */
Source ChooseSource(std::string &path)
{
    const int mode = StaticMode();
    if (mode < 0)
        return Source::Unknown;
    if (mode == 1) {
        path = vlib::rooted("/etc/resolv.conf.static");
        return VLIBCFileExist(path.c_str()) ? Source::Static : Source::None;
    }
    path = vlib::rooted("/etc/ppp/resolv.conf.pppoe");
    if (VLIBCFileExist(path.c_str())) {
        const int pppoe = VELMServicePPPoEIsRunning(0);
        if (pppoe < 0)
            return Source::Unknown;
        if (pppoe == 1)
            return Source::Pppoe;
    }
    path = vlib::rooted("/etc/dhcpc/resolv.conf");
    if (!VLIBCFileExist(path.c_str()))
        return Source::None;
    const int dhcp = VLIBCProcNameIsRunning("/sbin/dhcpcd");
    if (dhcp < 0)
        return Source::Unknown;
    if (dhcp == 1)
        return Source::Dhcp;
    unlink(path.c_str());
    return Source::None;
}

bool CopyTo(const std::string &from, const std::string &to)
{
    return VLIBCExec(vlib::rooted("/bin/cp").c_str(), "-f", from.c_str(), to.c_str(), nullptr) == 0;
}

/* A copy of the source, mode 0644, synced, renamed over /etc/resolv.conf, after a copy
 * of the old file was set aside as resolv.conf.update. */
bool Install(const std::string &source, const std::string &conf, const std::string &update)
{
    if (VLIBCFileExist(conf.c_str()) && !CopyTo(conf, update)) {
        VLIB_ERR(VLIB_ERR_RENAME);
        return false;
    }
    std::string temp = conf + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    close(fd);
    bool ok = CopyTo(source, temp);
    if (!ok) {
        VLOG_ERR("copy %s form %s failed: %m", conf.c_str(), source.c_str());
        VLIB_ERR(0x3B00);
    } else if (chmod(temp.c_str(), 0644) != 0) {
        VLOG_ERR("chmod %s failed: %m", conf.c_str());
        VLIB_ERR(VLIB_ERR_CHILD);
        ok = false;
    } else {
        fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0)
            close(fd);
        if (!ok || rename(temp.c_str(), conf.c_str()) != 0) {
            VLIB_ERR(VLIB_ERR_RENAME);
            ok = false;
        } else if (!vlib::SyncFolderHolding(conf)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return false;
        }
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

int Update()
{
    // The source is chosen and the static list removed under the locks its writers take.
    velm::NameServerLock lock;
    if (!lock.Held())
        return -1;
    std::string source;
    const Source kind = ChooseSource(source);
    if (kind == Source::None)
        return 0;
    if (kind == Source::Unknown) {
        VLOG_ERR("the name-server source cannot be chosen [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    const std::string conf = vlib::rooted("/etc/resolv.conf");
    const std::string update = conf + ".update";
    const std::string staticList = vlib::rooted("/etc/resolv.conf.static");
    if (vlib::RunRooted("/usr/bin/diff", source.c_str(), conf.c_str()) == 0) {
        if (kind == Source::Static)
            unlink(staticList.c_str());
        return 0;
    }
    bool ok = Install(source, conf, update);
    if (ok) {
        VELMServiceDDNSDaemonAction(VLIB_SERVICE_RELOAD);
        VLIBNetService(VLIB_SERVICE_RELAYD, VLIB_SERVICE_RELOAD, nullptr);
        unlink(update.c_str());
        if (kind == Source::Static)
            unlink(staticList.c_str());
    } else {
        /* The old file never left its place: only the copy set aside goes. */
        unlink(update.c_str());
    }
    return ok ? 0 : -1;
}

}  // namespace

int VLIBNetDNSUpdate(void)
{
    return velm::Guarded(-1, Update);
}
