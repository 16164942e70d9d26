// Pieces shared by the domain functions: the private folder's files, the domain tools,
// the builders' pid files.
#ifndef VELM_SHARES_WINS_INT_HPP
#define VELM_SHARES_WINS_INT_HPP

#include <string>
#include <vector>

#include "user/user_int.hpp"
#include "velm/wins.h"

namespace velm {

constexpr const char *kWbinfo = "/usr/velm/bin/wbinfo";
constexpr const char *kNet = "/usr/velm/bin/net";
/* The longest a domain tool may take: a join or a list of a large domain over a slow link
 * takes minutes at the most; one hung on a lost controller is ended. */
constexpr int kToolTimeoutSec = 600;

/* "runsamba" of velminfo.conf, read under its lock: 1 "yes" in any case, 0 another value or
 * none, -1 (the error record set) when locked out or unreadable. */
int SambaRunSetting();

/* The rooted path of a file of "/usr/velm/etc/private/". */
std::string PrivatePath(const std::string &name);

/* Runs a domain tool (argv[0] its appliance path, run at its rooted path) without a
 * shell, its standard error discarded. A given input (a password) reaches it on its
 * standard input only, with PASSWD_FD=0 in its environment so that the Samba tools read
 * it there. Standard output goes to outFd when it is not negative, else into *pOut when
 * given, else it is discarded. The exit status (0..255), or -1 when the tool cannot be
 * run or dies by a signal, and -1 with 0x2E00 (errno ETIMEDOUT) when it did not end within
 * kToolTimeoutSec: the tool runs in a session of its own, which then ends whole. */
int RunTool(const std::vector<std::string> &argv, const std::string *pInput, int outFd,
            std::string *pOut);
/* The streams of a tool run by RunToolIo: the input on standard input as above; standard
 * output to outFd when it is not negative, else into *out when given, else discarded;
 * standard error beside standard output (errToOut), else into *err when given and out is
 * not (only one stream is collected), else discarded. inRootDir: the tool works in "/".
 * timeoutSec: its time limit, as RunTool's. */
struct ToolIo {
    const std::string *input = nullptr;
    int outFd = -1;
    std::string *out = nullptr;
    bool errToOut = false;
    std::string *err = nullptr;
    bool inRootDir = false;
    int timeoutSec = kToolTimeoutSec;
    /* Entries ("NAME=value") set in the tool's environment in place of the caller's. */
    std::vector<std::string> env = {};
};
int RunToolIo(const std::vector<std::string> &argv, const ToolIo &io);
/* The lines of a tool's output, line ends removed (the storage library's). */
std::vector<std::string> OutputLines(const std::string &output);
/* The arguments joined by blanks, for the log. */
std::string CommandText(const std::vector<std::string> &argv);

/* True when the model supports trusted domains; else false with 0xD900. */
bool TrustSupported();
/* A key of [global] of the file service's configuration as the file server reads it (any
 * spelling, continued lines, the last value given): 1 with the value, 0 ("") when the key or
 * [global] is absent or the value empty, -1 when the file cannot be read or is one the server
 * refuses (0x0900, 0x0A00, 0x4000) or the value is longer than cbMax - 1 bytes (0x0100): a
 * file that cannot be read is no file without the key. */
int SmbConfValue(const char *szKey, size_t cbMax, std::string &value);

/* "domain_user" or "domain_group". */
const char *ListPrefix(int type);
/* The rooted pid file of a list builder. */
std::string BuilderPidFile(int type);
/* True while a builder of that kind runs: a pid file whose process is gone is stale and
 * removed, so that a crashed builder never blocks the later ones. */
bool BuilderRunning(int type);
/* The rooted "trust_domain_info" when the appliance is an ADS member and the file
 * exists; else false with the error record set. */
bool TrustInfoReady(std::string &path);
/* Copies a value into szBuf only when it fits whole (else 0x0100). 0 / -1. */
int CopyWhole(const char *szValue, char *szBuf, size_t cbBuf);
/* A domain name that can stand in a file name of the private folder. */
bool DomainNameUsable(const std::string &domain);

}  // namespace velm

#endif
