// Internal pieces of the Time Machine share setting.
#ifndef VELM_AFP_INT_HPP
#define VELM_AFP_INT_HPP

namespace velm {

/* Checks the share name argument (0x0D00) and reads the current Time Machine share into
 * a 492-byte buffer ("" when none). False (logged) when either fails. */
bool TimeMachineCurrent(const char *szArg, char (&szName)[492]);
/* Writes the Time Machine share key (and, with alsoMap, its zero-configuration copy, in the
 * same rewrite) and restarts the zero-configuration service. 0 / -1. */
int TimeMachineWrite(const char *szName, bool alsoMap);

}  // namespace velm

#endif
