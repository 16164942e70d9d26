// Stateful rules for the fake /sbin/mdadm of tests/support/fakes.hpp: what it is asked to
// create, add or grow is written into the simulated arrays of the sandbox
// (platform/SIMULATED_MD.md), so that the next read of an array sees it.
#ifndef VELM_TEST_MD_FAKE_HPP
#define VELM_TEST_MD_FAKE_HPP

#include <string>
#include <vector>

#include "fakes.hpp"

namespace velmtest {

/* The rules (exact argument vectors as the storage library passes them):
 *   -C /dev/mdN -e META -amd [--assume-clean] -R -lLEVEL [-f] -nK [-pn2] [-xS] [-z KIB] MEMBER...
 *       makes /dev/mdN and /simmd/mdN (level, K raid disks, sizes), one sysfs member per
 *       MEMBER ("missing" holds a slot empty; members past K are spares) and an examine
 *       text per member with the array's UUID (/.fake/_sbin_mdadm/uuid/mdN, written when
 *       missing as "00000000:00000000:00000000:0000000N" in hexadecimal) and the
 *       sysfs switch md/auto_remap at 0;
 *   /dev/mdN -a MEMBER          a member in the first free slot, or a spare when none,
 *                               with its examine text (for an array this fake made);
 *   --grow /dev/mdN -n K [...]  K raid disks, spares taking the new slots (examine texts
 *                               follow);
 *   --grow /dev/mdN -a MEMBER   a linear array's new member in a new slot;
 *   -E MEMBER                   the examine text of a member this fake made (else exit 1);
 *   -S /dev/mdN                 the array is gone (kept aside in /.fake/_sbin_mdadm/stopped/);
 *   /dev/mdN -A ... MEMBER...   a stopped array back as it was (else exit 1).
 * -C also writes the sysfs "level" entry ("raid1", "linear"), takes the UUID a test wrote
 * to /.fake/_sbin_mdadm/next_uuid/mdN (an array made again gets a new one), copies
 * /.fake/_sbin_mdadm/array_state into the new array's sysfs and appends the lines of
 * /.fake/_sbin_mdadm/array_settings to its settings, when a test wrote them.
 * Every call is logged as by any fake; an array it is asked to change must exist. */
std::vector<FakeRule> MdadmStateRules();

/* Installs the fake at /sbin/mdadm with these rules. */
void InstallMdadmState(const FakePrograms &fakes);

}  // namespace velmtest

#endif
