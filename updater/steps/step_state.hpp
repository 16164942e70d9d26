// What the steps that cannot tell their old form from their new one change, read as a
// digest for the conversion record (CONFIGUPDATESTATE).
#ifndef UPDT_STEP_STATE_HPP
#define UPDT_STEP_STATE_HPP

#include <string>

#include "vlib/szlist.h"

namespace steps {

/* The digest of text as hexadecimal digits in szState. 0, or -1 when it does not fit. */
int StateOf(const std::string &text, char *szState, int cbState);

/* Appends the value of szKey of the key-value file szAbs to text, or a mark of its
 * absence. False when the file cannot be read (a missing file holds no key). */
bool AppendKeyState(const char *szAbs, const char *szKey, std::string &text);

/* A work list that its pushes may move: the holder frees wherever it ends. */
struct WorkList {
    VLIB_SZLIST *p = VLIBCSzListAlloc(512);
    ~WorkList() { VLIBCSzListFree(p); }
};

/* The password of a "passwd" line of a DDNS section, or false for any other line. */
bool DdnsPasswdOf(const std::string &line, PVLIB_SZLIST *ppWork, std::string &pass);

}  // namespace steps

#endif
