// A mounted internal volume as the storage library sees it: a space of the space map on a
// simulated array, and a line of the sandbox's mount table.
#ifndef VELM_TEST_VOLUME_VIEW_HPP
#define VELM_TEST_VOLUME_VIEW_HPP

#include <string>

#include "sandbox.hpp"

namespace velmtest {

/* Makes /volumeN (a folder of the sandbox, or one mounted there already) a mounted volume
 * on /dev/mdM of the RAID level ("raid1", "raid5" ...), read-write or read-only. Calling
 * again for another volume adds it. */
void VolumeViewAdd(const Sandbox &box, int vol, int md, const std::string &level = "raid1",
                   bool writable = true);

}  // namespace velmtest

#endif
