// The answers a sandbox gives to requests on the board device's stand-in file.
#ifndef PLATFORM_BIOS_SIM_HPP
#define PLATFORM_BIOS_SIM_HPP

namespace platsim {

/* The line of the rooted "/simbios/requests" for the request ("REQUEST VALUE" or
 * "REQUEST errno=N", REQUEST in hexadecimal): 1 with *pValue set to VALUE, -1 with
 * *pValue set to N, 0 when there is none. The last line for a request counts. */
int BiosSetting(unsigned long request, int *pValue);

}  // namespace platsim

#endif
