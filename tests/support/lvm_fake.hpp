// Stateful fakes of the LVM tools for tests/support/fakes.hpp: the physical volumes, groups
// and logical volumes they are asked to make are kept under /.fake/lvm, so the next listing
// sees them. Device arguments may be given under the sandbox root (as the storage library
// passes them) or as the appliance names them; they are kept as the appliance names them.
#ifndef VELM_TEST_LVM_FAKE_HPP
#define VELM_TEST_LVM_FAKE_HPP

#include <string>

#include "fakes.hpp"

namespace velmtest {

/* Installs /sbin/pvcreate, /sbin/vgcreate, /sbin/vgextend, /sbin/lvcreate and /sbin/vgs:
 *   pvcreate -ff -y --metadatasize 512K DEV      a physical volume (its size in bytes: the
 *                                                "bytes" setting of a simulated array, else the
 *                                                device file's size)
 *   vgcreate [-s SIZE] NAME DEV...               a group "vgN" over physical volumes made
 *                                                before (UUID "VG-NAME", 4 MiB extents)
 *   vgextend VG DEV                              one more physical volume
 *   lvcreate -L BYTESb -n NAME VG                a logical volume (UUID "LV-VGNAME-NAME")
 *   vgs --noheading -o vg_name,vg_uuid,vg_size,vg_free,vg_extent_size --separator | --unit b
 *   vgs --noheading -o pv_name VG
 *   vgs --noheading VG -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator |
 * A tool asked about a group or device it does not know exits 5. */
void InstallLvmState(const FakePrograms &fakes);

}  // namespace velmtest

#endif
