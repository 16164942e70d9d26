// The stand-in's attribute bits of a file and its journal of requests.
#ifndef PLATFORM_FATTR_SIM_HPP
#define PLATFORM_FATTR_SIM_HPP

#include <stdint.h>

#include <string>

namespace velmplat {

/* The bits kept for the file (0 when none); fd >= 0 reads through it, else by path,
 * following a final link unless follow is false. */
uint32_t FileAttrBits(int fd, const char *szPath, bool follow = true);
/* Sets and clears bits; 0, or -1 with errno. */
int FileAttrChange(int fd, const char *szPath, uint32_t set, uint32_t clear);
/* Appends "what<TAB>path<TAB>result" to "/simkernel/journal". */
void KernelJournal(const std::string &what, const std::string &path, int rc, int err);
/* The same for a request on a descriptor, journaled under the path it has now (looked up
 * only when the journal is there). */
void KernelJournalFd(const std::string &what, int fd, int rc, int err);

}  // namespace velmplat

#endif
