// Helpers shared by the network queries.
#ifndef VELM_NET_INT_HPP
#define VELM_NET_INT_HPP

#include <stddef.h>

#include <memory>
#include <set>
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

/* One variable a file the network scripts source sets, as sh sets it. */
struct NetShellSetting {
    std::string key, value;
    size_t lineStart;  // offset of the line the assignment's command starts on
    bool plain;        // that line holds this assignment alone, on one line, and a comment at most
};

/* Every assignment sh makes when it sources text, in order: commands of assignments alone or
 * of "export" with assignments and names, split at ';' and line ends, each word read as sh
 * reads it (quotes, backslashes, line continuations, comments). false, with none, for any
 * other form, which could set a variable as this reader cannot tell (another command, a '$',
 * '`' or '~' sh would expand, a quote that does not close, an operator, a NUL byte, a line
 * continued at the end of the text). A carriage return is a character of the word, as it is
 * for sh. */
bool NetShellParse(const std::string &text, std::vector<NetShellSetting> &settings);

/* Whether the key-value writers, which change a file's lines by their first key, may change
 * or remove these keys of such a file's text as sh sees them: sh's reading of the text is
 * known, it sets each of the keys only on lines of their own (one assignment, on one line),
 * and every line the key-value rules take for one of the keys is such a line of that key. */
bool NetShellKeysWritable(const std::string &text, const std::set<std::string> &keys);

/* A key of such a file as the network scripts see it: the value of its last assignment.
 * 1 found, 0 sh sets no such variable, -1 the file cannot be read or holds a form the
 * parser does not know (0x0A00). */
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
