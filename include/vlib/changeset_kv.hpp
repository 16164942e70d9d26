// Internal C++ interface of the library: the change set's key change of a key-value file that
// other writers share (/etc/velminfo.conf).
#ifndef VLIB_CHANGESET_KV_HPP
#define VLIB_CHANGESET_KV_HPP

#include <vector>

#include "vlib/changeset.h"
#include "vlib/smbconf.hpp"

namespace vlib {

/* Sets and removes keys of szFile as the key-value writers do (VLIBCFileSetKeyValue: the
 * first line of the key takes the value, later ones go, a missing key is appended, a
 * missing file made; VLIBCFileRemoveKey), values written quoted (key="value") or plain
 * (key=value), under lockRequest with timeoutSec (taken again when the set holds it
 * already). Every key whose value the change alters, as VLIBCFileGetKeyValue reads it, is
 * noted first with its value before; a roll-back sets back only those keys that still hold
 * what the change wrote, every other line of the file as it is then. A key, a new value or
 * a value from before that the file could not hold as it is refuses the change (0x0D00).
 * 1 written, -1. */
int ChangeSetKeyValueEdit(VLIB_CHANGE_SET *pSet, const char *szFile, bool quoted, unsigned int lockRequest,
                          int timeoutSec, const std::vector<SmbChange> &changes);

}  // namespace vlib

#endif
