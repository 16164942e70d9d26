/*
 * Returns 1 and does nothing else.
 */
#include "fcache_layer.hpp"

int FlashCache_Slot13(void)
{
    return 1;
}
