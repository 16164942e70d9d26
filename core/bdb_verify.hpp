// The database library's own check of a keyed cache file, apart from the 1.85 interface
// (whose header cannot stand beside the library's own).
#ifndef VLIB_CORE_BDB_VERIFY_HPP
#define VLIB_CORE_BDB_VERIFY_HPP

namespace vlib {

/* False only when the library finds the file damaged (a zeroed or cut-off page, a broken
 * tree): such a file may hang a reader or serve part of its records as the whole. */
bool BdbFileIntact(const char *szPath);

/* How many whole-file checks this process has run: a file this process or a recorded verdict
 * already knows whole costs none. */
int BdbChecksRun();

}  // namespace vlib

#endif
