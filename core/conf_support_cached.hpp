// The cached capability answers of the RAID support functions.
#ifndef VLIB_CONF_SUPPORT_CACHED_HPP
#define VLIB_CONF_SUPPORT_CACHED_HPP

namespace vlib {

struct ConfSupportCache {
    int asked = 0;
    int supported = 0;
    unsigned generation = 0;
};

/* Raised by VLIBCConfSupportReset: a cache filled under an older generation is asked anew. */
extern unsigned gConfSupportGeneration;

/* Asks the defaults file once per process: later calls answer from the cache, also
 * when the first attempt failed. */
int ConfSupportCached(const char *szKey, ConfSupportCache &cache);

}  // namespace vlib

#endif
