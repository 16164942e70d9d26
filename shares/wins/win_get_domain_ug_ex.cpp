// The list builder (run in a detached process): one child per domain fetches the
// domain's users or groups into a temporary file, which replaces the domain's list
// file when it is not empty; then the database of the kind is rebuilt.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "wins_fetch.hpp"
#include "wins_int.hpp"

namespace {

constexpr size_t kMaxDomains = 2048;

/* The builder's pid file, created exclusively; a stale one is removed first. Removed
 * again when the holder goes. */
class PidFile {
public:
    explicit PidFile(int type) : path_(velm::BuilderPidFile(type)), type_(type) {}
    ~PidFile()
    {
        if (owned_)
            unlink(path_.c_str());
    }
    bool Create()
    {
        if (velm::BuilderRunning(type_))
            return false;
        /* Made by the system's maker, which records it: in /tmp only a recorded pid file
         * names a builder. */
        int fd = VLIBCFileRootOwnedOpen(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        owned_ = true;
        std::string text = std::to_string(getpid()) + "\n";
        bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        return close(fd) == 0 && ok;
    }

private:
    std::string path_;
    int type_;
    bool owned_ = false;
};

struct DomainChild {
    pid_t pid;
    std::string upper;
    std::string tmpPath;
};

bool Synced(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

/* Places one domain's fetch: only a whole answer (the child fetched, exit 0, and left a
 * list) replaces the domain's list file, so that a failed fetch keeps the earlier list; a
 * domain fetched for the first time gets an empty one. True when the fetch succeeded;
 * changed tells whether a list file was written. */
bool PlaceList(int type, const DomainChild &child, int status, bool &changed)
{
    const std::string final = velm::PrivatePath(std::string(velm::ListPrefix(type)) + "." + child.upper);
    struct stat st;
    const bool fetched = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                         stat(child.tmpPath.c_str(), &st) == 0 && st.st_size > 0;
    if (fetched) {
        if (Synced(child.tmpPath) && rename(child.tmpPath.c_str(), final.c_str()) == 0) {
            changed = true;
            return true;
        }
        VLOG_ERR("fail mv %s %s\n", child.tmpPath.c_str(), final.c_str());
    }
    unlink(child.tmpPath.c_str());
    int fd = open(final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
        changed = true;
    }
    VLOG_ERR("domain [%s]: no whole list fetched, the earlier one is kept", child.upper.c_str());
    return false;
}

/* Starts the child that fetches one domain; its pid, or -1 when the domain is skipped. */
pid_t StartFetch(const velm::FetchSetup &setup, const std::string &domain, const std::string &tmpPath)
{
    char szFqdn[256] = "";
    const bool own = VELMWinIsOwnDomain(domain.c_str()) == 1;
    if (!own && VELMWinTrustDomainFQDNGet(domain.c_str(), szFqdn, sizeof(szFqdn)) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        VLOG_ERR("Failed to fork(). errno=[%d/%m]", errno);
        return -1;
    }
    if (pid == 0)
        _exit(own ? velm::FetchOwnDomain(setup, tmpPath) : velm::FetchTrustedDomain(setup, szFqdn, tmpPath));
    return pid;
}

int BuildLists(const VLIB_SZLIST *pDomains, int type)
{
    PidFile pidFile(type);
    if (!pidFile.Create()) {
        VLOG_ERR("Other process are updating the domain user/group.");
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    /* Its own process group, so that stopping the group stops the fetches too. */
    if (setpgid(0, 0) != 0)
        VLOG_ERR("error set PGID:%m");
    velm::FetchSetup setup;
    if (velm::FetchSetupRead(type, setup) != 0)
        return -1;
    /* Every domain that is not fetched whole (no usable name, no FQDN, no child, a failed
     * fetch) fails the build, after what was fetched is in place. */
    bool failed = false, changed = false;
    std::vector<DomainChild> children;
    for (int i = 0; i < pDomains->nItem && (size_t)i < kMaxDomains; i++) {
        const char *szDomain = VLIBCSzListGet(pDomains, i);
        if (!szDomain || !*szDomain)
            continue;
        std::string upper;
        if (!velm::UpperName(szDomain, 128, upper) || !velm::DomainNameUsable(upper)) {
            VLOG_ERR("domain [%s] cannot name a list file, skipped", szDomain);
            failed = true;
            continue;
        }
        /* One domain in two letter cases is fetched once: both would write one file. */
        if (std::any_of(children.begin(), children.end(),
                        [&](const DomainChild &c) { return c.upper == upper; }))
            continue;
        std::string tmpPath = velm::PrivatePath(std::string(velm::ListPrefix(type)) + ".tmp." +
                                                upper + "." + std::to_string(getpid()));
        pid_t pid = StartFetch(setup, szDomain, tmpPath);
        if (pid > 0)
            children.push_back({pid, upper, tmpPath});
        else
            failed = true;
    }
    for (const DomainChild &child : children) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (got != child.pid)
            status = -1;
        if (!PlaceList(type, child, status, changed))
            failed = true;
    }
    /* The database is rebuilt only from lists that changed: no fetch, no new database. */
    if (changed && VELMWinBuildDomainDB(type) != 0) {
        const char *site = VLIBCErrFileGet();
        VLOG_ERR("Build domain db fail[0x%04X %s:%d]", VLIBCErrGet(), site ? site : "",
                 VLIBCErrLineGet());
        return -1;
    }
    if (failed) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMWinGetDomainUGEx(PVLIB_SZLIST *ppDomains, int type)
{
    VLIB_CHECK_ARG(nullptr != ppDomains && nullptr != *ppDomains, -1);
    VLIB_CHECK_ARG(VELM_DOMAIN_UG_USER == type || VELM_DOMAIN_UG_GROUP == type, -1);
    if (!velm::TrustSupported())
        return -1;
    return velm::NoThrow([&] { return BuildLists(*ppDomains, type); });
}
