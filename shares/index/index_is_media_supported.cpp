/*
 * Answers from a flag kept for the whole process, after making sure it has been loaded.
 */
#include "index_int.hpp"

namespace velm::index {
extern int gSupportMedia;
}

int VELMIndexIsMediaSupported(void)
{
    VELMIndexSupportLoad();
    return velm::index::gSupportMedia;
}
