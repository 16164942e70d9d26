/*
 * Succeeds at once with 0, whatever its argument.
 */
#include "fcache_layer.hpp"

int FlashCache_Init(int)
{
    return 0;
}
