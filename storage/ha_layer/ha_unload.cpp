#include "ha_layer.hpp"
#include "vlib/log.h"

/* The replicated device stays: the library keeps it running under the layers above. */
int HA_UnLoad(VSPACE_OP_INPUT *)
{
    VLOG(LOG_DEBUG, "HA_UnLoad.");
    return 0;
}
