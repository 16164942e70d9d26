// Helpers shared by the network queries.
#ifndef VELM_NET_INT_HPP
#define VELM_NET_INT_HPP

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "vlib/szhash.h"

namespace velm {

/* A name that may stand in a path: 1 to 15 bytes, no "/", not "." or "..". */
bool NetIfNameValid(const char *szName);

/* The addresses the NetBIOS name service gives for a host: the first word of every line
 * of "/usr/velm/bin/nmblookup <host>" that holds the host followed by "<". */
std::vector<std::string> NetBiosLookup(const std::string &host);

/* A name of an interface or a DHCP tag that may stand in a file name and a settings
 * line: 1 to cbMax - 1 bytes of letters, digits, '.', '_' and '-', not "." or "..". */
bool NetConfNameValid(const char *szName, size_t cbMax);
/* The field holds a NUL within its size (so it is a whole text). */
bool NetFieldTerminated(const char *szField, size_t cbField);

/* A key of a file the network scripts source, as they see it: the last line that assigns
 * it (leading blanks passed over), its value read as sh reads a word (quotes, backslashes,
 * up to an unquoted blank, ';', '&' or '|'), so that a quoted value, a comment after it or
 * a later assignment counts as it does for them. 1 found, 0 no such line, -1 the file
 * cannot be read or the value is sh's to expand or has an unclosed quote (0x0A00). */
int NetShellAssignment(const std::string &file, const char *szKey, std::string &value);

/* Holders of the library's heap maps and lists. */
struct NetHashFree {
    void operator()(VLIB_SZHASH *p) const { VLIBCSzHashFree(p); }
};
using NetHashPtr = std::unique_ptr<VLIB_SZHASH, NetHashFree>;

/* The locks of the name-server settings, in the named-lock table's order: the settings
 * file's (its DNS mode) and lock_host (/etc/resolv.conf and the static list), exclusive, up
 * to 5 seconds. Every change of them holds both from its first read to its last write;
 * a holder within one takes them again without waiting. Held() false: 0x0400 (logged). */
class NameServerLock {
public:
    NameServerLock();
    ~NameServerLock();
    NameServerLock(const NameServerLock &) = delete;
    NameServerLock &operator=(const NameServerLock &) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

}  // namespace velm

#endif
