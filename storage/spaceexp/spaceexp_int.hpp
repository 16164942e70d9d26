// Helpers shared by the space expansion and migration.
#ifndef VELM_SPACEEXP_INT_HPP
#define VELM_SPACEEXP_INT_HPP

namespace velm {

/* Whether two device paths name one device, each given as "sdb5" or "/dev/sdb5". */
bool SpaceSameDevice(const char *a, const char *b);

}  // namespace velm

#endif
