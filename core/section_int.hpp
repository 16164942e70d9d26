// Pieces shared by the sectioned-file writers.
#ifndef VLIB_SECTION_INT_HPP
#define VLIB_SECTION_INT_HPP

#include "vlib/szhash.h"

namespace vlib {

/* A section the readers take back as written: a name without a line end, and keys and
 * values of single lines, each key not empty, without '=' and not beginning with '#' or
 * ';' (a comment to every reader) or '[' (which ends a body). Null names and maps count
 * as writable. False with 0x0D00 and a log line otherwise. */
bool SectionWritable(const char *szName, const VLIB_SZHASH *pHash);

}  // namespace vlib

#endif
