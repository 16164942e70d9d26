// Internal helpers of the port-conflict check.
#ifndef VELM_PORTS_INT_HPP
#define VELM_PORTS_INT_HPP

#include "velm/firewall.h"
#include "velm/portconflict.h"
#include "vlib/szlist.h"

/* Adds the port (or the port range) that the settings key holds; nothing for an absent
 * key. 0 / -1 (a value that is no port). */
int GetServicePort(VLIB_PORT_RANGE *pSet, const char *szKey);
/* The built-in services' ports of the settings, except those of skipped services. */
int GetAllNonSkipServicePort(VLIB_PORT_RANGE *pSet, const VLIB_SZLIST *pSkip);

namespace velm {

/* Check 0x10: 1 when a port of the candidates is held by another user, 0, -1. */
int PortInUseCheck(const VLIB_SZLIST *pSkip, const VLIB_SZLIST *pPorts,
                   const VLIB_SZLIST *pProtocols);
/* One port item ("p" or "a<sep>b"), ends in ascending order. False for anything else. */
bool PortItemOf(const char *szItem, char sep, int *pLow, int *pHigh);
/* The first-occurrence value of a key of /etc/velminfo.conf: 1 read, 0 absent, -1. */
int SettingOf(const char *szKey, char *szValue, int cbValue);

}  // namespace velm

#endif
