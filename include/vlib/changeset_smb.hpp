// Internal C++ interface of the library: the change set's key change of one section of the
// file server's configuration (smb.conf), a file other writers share.
#ifndef VLIB_CHANGESET_SMB_HPP
#define VLIB_CHANGESET_SMB_HPP

#include <vector>

#include "vlib/changeset.h"
#include "vlib/smbconf.hpp"

namespace vlib {

/* Makes the changes in szSection of szFile as the file server reads it (SmbSectionEdit:
 * continued lines and every spelling of a key are one setting, every other byte stays),
 * under lockRequest with timeoutSec (taken again when the set holds it already). Every key
 * whose value the change alters is noted first with the value the server read before; a
 * roll-back sets back only those keys that still hold what the change wrote. A value from
 * before that could not be written back refuses the change (0x0D00). 1 written, 0 no such
 * section (nothing written), -1. */
int ChangeSetSmbEdit(VLIB_CHANGE_SET *pSet, const char *szFile, const char *szSection,
                     unsigned int lockRequest, int timeoutSec, const std::vector<SmbChange> &changes);

}  // namespace vlib

#endif
