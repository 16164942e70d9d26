// Internal helpers of the service definition files.
#ifndef VELM_SVCCONF_INT_HPP
#define VELM_SVCCONF_INT_HPP

#include <string>
#include <string_view>

#include "velm/serviceconf.h"
#include "vlib/lockdir.hpp"

namespace velm {

struct ServiceProtocolRow {
    int bit;
    const char *szName;
};
inline constexpr ServiceProtocolRow kServiceProtocols[] = {{VELM_SERVICE_PROTO_TCP, "tcp"},
                                                           {VELM_SERVICE_PROTO_UDP, "udp"}};
inline constexpr int kServiceProtocolRows = 2;

/* The error code of an output larger than the caller's buffer. */
inline constexpr int kErrOutputTooLarge = 0xBF00;
/* The error code of a copy source that is neither a folder nor a regular file. */
inline constexpr int kErrBadSource = 0x0600;

/* The text without blanks, tabs and line ends at both ends. */
std::string_view TrimBlanks(std::string_view text);
/* A service (section) name: non-empty, letters, digits, '-', '.', '_', not starting
 * with '-' (it reaches outside programs as an argument). */
bool IsServiceName(std::string_view name);
/* A port: decimal digits only, value below 65536 (many digits never overflow). */
bool ParsePort(std::string_view text, int *pPort);
/* Protocol bits of a protocols part ("tcp", "udp", both, any case and order); an empty
 * text gives 0x3. False (0x0D00 and the message) for another item or no bit. */
bool ParseProtocols(std::string_view text, int *pBits);
/* The protocols text of the bits in table order, joined by ','. */
std::string ProtocolNames(int bits);

/* Copies (or moves) a rooted file or folder over a target: what stood there is set aside
 * beside it and removed once the copy is in place, and comes back when the copy fails. */
int CopyPath(const std::string &src, const std::string &dst, bool move);
/* Removes a rooted path: a missing one is fine, a link is unlinked, never followed. */
int RemovePath(const std::string &path);
/* The backup paths, in order: system services.d, local services.d, /etc/firewall, the
 * port-forward rule file. An entry is empty when the request leaves it out. Returns
 * false (0x0D00) for a request that names nothing to save. */
bool BackupTargets(const VELM_SERVICE_CONF_SET_REQ *pReq, std::string targets[4]);
/* "<path>.tmp.<pid>" */
std::string BackupPathOf(const std::string &path);

/* A registration holds the service definitions' lock file (the named-lock table has none for
 * them) from its look at the ports registered to its last write: two registrations would
 * otherwise both find a port free, or a rewrite of one file drop a section added to it. */
class ServiceConfLock : public vlib::NamedFlock {
public:
    ServiceConfLock() : NamedFlock("/tmp/lock/lock_service_conf", "service definitions") {}
};

}  // namespace velm

#endif
