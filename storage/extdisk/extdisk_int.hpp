// Internal helpers of the external-disk port family.
#ifndef VELM_EXTDISK_INT_HPP
#define VELM_EXTDISK_INT_HPP

#include <string>
#include <vector>

namespace velm {

/* Tests: forget the port masks kept for the life of the process. */
void ExtDiskPortMasksReset();

/* The names under the rooted /sys/block of the port type's pattern, sorted, whose
 * classification is that type. 1 when the pattern matched, 0 when it matched nothing,
 * -1 on failure (logged). */
int ExtDiskPortNames(int type, std::vector<std::string> &names);

}  // namespace velm

#endif
