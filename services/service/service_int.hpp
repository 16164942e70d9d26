// Internal pieces of the service table.
#ifndef VELM_SERVICES_SERVICE_INT_HPP
#define VELM_SERVICES_SERVICE_INT_HPP

namespace velm {

/* The capability keys of /etc.defaults/velminfo.conf that make a service supported
 * (any of them "yes"), ended by a null; an empty list for services without a key and
 * for unknown ids. */
const char *const *ServiceSupportKeys(int id);

}  // namespace velm

#endif
