#include <glob.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <new>
#include <string>

#include "velm/ftp.h"
#include "velm/ftputil.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"

namespace {

/* The process number of a rooted "/proc/<pid>/cmdline" match. */
int PidOf(const std::string &match, size_t rootLen)
{
    const char *p = match.c_str() + rootLen + strlen("/proc/");
    char *end = nullptr;
    long pid = strtol(p, &end, 10);
    return end && *end == '/' && pid > 1 && pid <= 0x7fffffff ? (int)pid : 0;
}

/* The SFTP server of the SSH daemon on another port runs as processes titled "sftpd:"
 * with "internal-sftp"; only they are told to reload. */
int HupSftpProcesses()
{
    std::string root = VLIBCRootGet();
    std::string pattern;
    for (char c : root) {
        if (strchr("*?[\\", c))
            pattern += '\\';
        pattern += c;
    }
    pattern += "/proc/[0-9]*/cmdline";
    glob_t g = {};
    int rc = glob(pattern.c_str(), 0, nullptr, &g);
    if (rc == GLOB_NOMATCH)
        return 0;
    if (rc != 0) {
        VLOG_ERR("Failed to glob. err=%d", rc);
        globfree(&g);
        return -1;
    }
    for (size_t i = 0; i < g.gl_pathc; i++) {
        FILE *fp = fopen(g.gl_pathv[i], "re");
        if (!fp) {
            VLOG_ERR("Failed to fopen [%s]. err=%m", g.gl_pathv[i]);
            continue;
        }
        char szLine[1025] = "";
        size_t n = fread(szLine, 1, sizeof(szLine) - 1, fp);
        fclose(fp);
        szLine[n] = '\0';
        szLine[strcspn(szLine, "\n")] = '\0';
        int pid = PidOf(g.gl_pathv[i], root.size());
        if (pid && strncmp(szLine, "sftpd:", 6) == 0 && strstr(szLine, "internal-sftp"))
            kill(pid, SIGHUP);
    }
    globfree(&g);
    return 0;
}

int Reload()
{
    VELMSFTPCONF conf;
    if (VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS, &conf) != 0)
        return -1;
    int port = conf.port;
    VELMFTPUtilSFTPConfigFree(&conf);
    if (port != 22)
        return HupSftpProcesses();
    // On port 22 the SFTP server is part of the SSH daemon.
    if (vlib::RunRooted("/usr/velm/bin/velmsshdutils", "--hup", "sftpd") < 0) {
        VLOG_ERR("Failed hup SFTP. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

int Service(int action)
{
    static const char *const words[] = {nullptr, "start", "stop", "restart"};
    if (action == 0)
        return Reload();
    if (action < 1 || action > 3) {
        VLOG_ERR("Unknown action: %d", action);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (vlib::RunRooted("/usr/velm/etc/rc.d/S99sftpd.sh", words[action]) < 0) {
        VLOG_ERR("Failed restart SFTP. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMFTPUtilSFTPService(int action)
{
    try {
        return Service(action);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
