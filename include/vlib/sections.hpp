// Internal C++ helper of the library: every section of a sectioned file read in one pass,
// for a reader that wants them all (VLIBCFileGetSection reads the file from its start
// again for each section it is asked for).
#ifndef VLIB_SECTIONS_HPP
#define VLIB_SECTIONS_HPP

#include <map>
#include <string>

#include "vlib/szhash.h"

namespace vlib {

/* Owns a string map that growing calls may move: pass &p. */
struct HashHolder {
    explicit HashHolder(int cb) : p(VLIBCSzHashAlloc(cb)) {}
    ~HashHolder() { VLIBCSzHashFree(p); }
    HashHolder(const HashHolder &) = delete;
    HashHolder &operator=(const HashHolder &) = delete;
    PVLIB_SZHASH p;
};

/* By section name, the pairs that VLIBCFileGetSection stores for that name (those of the
 * first section of the name), each in a map made with cbHash bytes of strings. 0, or -1
 * (0x0900 not opened, 0x0A00 a read error, 0x0200). */
int FileSectionsRead(const char *szFile, int cbHash, std::map<std::string, HashHolder> &sections);

}  // namespace vlib

#endif
