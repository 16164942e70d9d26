// The service words of the database lines of /etc/nsswitch.conf, edited in memory so that
// a switch of several words is one rewrite of the file.
#ifndef VELM_SHARES_GROUP_NSSWITCH_INT_HPP
#define VELM_SHARES_GROUP_NSSWITCH_INT_HPP

#include <functional>
#include <string>
#include <vector>

namespace velm {

/* lock_win guards the files of a directory membership, nsswitch.conf among them. */
constexpr unsigned int kLockDirectory = 0x4000;
constexpr int kLockDirectoryTimeout = 10;

/* One word of a database line set on or off. */
struct NssEdit {
    const char *database, *service;
    bool on;
};

/* The rooted nsswitch.conf, copied from the defaults when missing; its text in text.
 * 0 / -1. */
int NsswitchRead(std::string &path, std::string &text);

/* Applies the edits in order to the first line that begins with "<database>:". A word is
 * matched whole among the words after the colon and before a '#', where the file's reader
 * stops; a new one goes before the comment. True when the text changed. */
bool NsswitchEdit(std::string &text, const std::vector<NssEdit> &edits);

/* Under the directory lock, reads nsswitch.conf, applies the edits and, when the text
 * changed, hands the path and the new text to write (the whole rewrite, one file). 0 / -1. */
int NsswitchApply(const std::vector<NssEdit> &edits,
                  const std::function<int(const std::string &, const std::string &)> &write);

/* The edits of a switch between two directory services in the passwd, shadow and group
 * lines: other off, one on or off, then with otherAgain other on again after it. */
std::vector<NssEdit> NsswitchSwitch(const char *szOne, const char *szOther, bool on, bool otherAgain);

}  // namespace velm

#endif
