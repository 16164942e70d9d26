#include "ha_layer.hpp"

/* The layer keeps no configuration. */
int HA_ConfSearch(VSPACE_CONF_QUERY *, void **)
{
    return 0;
}
