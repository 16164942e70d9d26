// Helpers shared by the network queries.
#ifndef VELM_NET_INT_HPP
#define VELM_NET_INT_HPP

#include <string>
#include <vector>

namespace velm {

/* A name that may stand in a path: 1 to 15 bytes, no "/", not "." or "..". */
bool NetIfNameValid(const char *szName);

/* The addresses the NetBIOS name service gives for a host: the first word of every line
 * of "/usr/velm/bin/nmblookup <host>" that holds the host followed by "<". */
std::vector<std::string> NetBiosLookup(const std::string &host);

}  // namespace velm

#endif
