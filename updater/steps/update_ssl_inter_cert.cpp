// The intermediate certificate moves from the web server's folder into the certificate
// folder of the new build; the old one goes only once the copy is durable.
#include <errno.h>
#include <unistd.h>

#include <string>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/proc_run.hpp"
#include "vlib/syncfs.hpp"

namespace {
const char kOldCert[] = "/usr/velm/apache/conf/server-ca.crt";
const char kCertDir[] = "/usr/velm/etc/ssl/ssl.intercrt";
const char kNewCert[] = "/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt";
}  // namespace

int UpdateSSLInterCert(void)
{
    using steps::files::CommandText;
    if (!steps::files::IsRegular(kOldCert))
        return 0;
    if (vlib::RunRooted("/bin/mkdir", "-p", vlib::rooted(kCertDir).c_str()) != 0) {
        STEP_ERR("%s failed.(errno:%d/%m)", CommandText({"/bin/mkdir", "-p", kCertDir}).c_str(),
                 errno);
        return -1;
    }
    std::string oldCert = vlib::rooted(kOldCert), newCert = vlib::rooted(kNewCert);
    if (vlib::RunRooted("/bin/cp", oldCert.c_str(), newCert.c_str()) != 0) {
        STEP_ERR("%s failed.(errno:%d/%m)", CommandText({"/bin/cp", kOldCert, kNewCert}).c_str(),
                 errno);
        // A cut copy would hand the web server a broken chain; the old file stays.
        unlink(newCert.c_str());
        return -1;
    }
    // The copy is the only certificate once the old one goes: its bytes and every name
    // made for it (the folders of mkdir -p too) are durable first.
    if (!vlib::SyncFileSystem(vlib::rooted(kCertDir))) {
        STEP_ERR("Failed to sync %s, %s is kept[0x%04X %s:%d]", kNewCert, kOldCert, STEP_ERR_ARGS);
        return -1;
    }
    vlib::RunRooted("/bin/rm", oldCert.c_str());
    return 0;
}
