// Internal helpers of the service controls.
#ifndef VELM_CONTROL_INT_HPP
#define VELM_CONTROL_INT_HPP

#include <string>

namespace velm {

/* Runs the start-up script "/usr/velm/etc/rc.d/<script>" with one word: its exit
 * status, or -1 (0x2A00) when it could not be run. */
int RunRcScript(const char *szScript, const char *szWord);
/* Sends sig to the process whose number the rooted pid file holds. False (nothing sent)
 * for a missing file, a text that is no number, a number below 2 or a failed kill. */
bool SignalByPidFile(const char *szAbs, int sig);

/* Holds lock_velminfo in the mode of request (0x805, 0x806) while alive. */
class VelminfoLock {
public:
    VelminfoLock(unsigned int request, int timeoutSec);
    ~VelminfoLock();
    VelminfoLock(const VelminfoLock &) = delete;
    VelminfoLock &operator=(const VelminfoLock &) = delete;
    bool Held() const { return held_; }
    /* Lets go now; false when the release failed. */
    bool Release();

private:
    bool held_ = false;
};

/* Walks the service table for mask and action (1 to 4) and returns the result bits of
 * what was acted on. The caller holds the service-manager lock. */
unsigned int ServiceTableWalk(unsigned int mask, int action);

}  // namespace velm

#endif
