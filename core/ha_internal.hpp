// Module state of the high-availability loader and the shape shared by its wrappers.
#ifndef VLIB_CORE_HA_INTERNAL_HPP
#define VLIB_CORE_HA_INTERNAL_HPP

#include "vlib/ha.h"

extern void *gHADLHandle;
extern int gHADLHandleRef;

namespace vlib {

/* Raises the process's priorities for the call when a storage front-end program
 * calls, and puts them back when it goes. */
class HAPriorityRaise {
public:
    HAPriorityRaise();
    ~HAPriorityRaise();
    HAPriorityRaise(const HAPriorityRaise &) = delete;
    HAPriorityRaise &operator=(const HAPriorityRaise &) = delete;

private:
    bool raised_ = false;
    int nice_ = 0;
    int ioprio_ = 0;
};

/* Looks the symbol up, calls it and gives the reference back; unavailable when the
 * service does not run, the library cannot be loaded or lacks the symbol. */
template <typename Fn, typename R, typename... Args>
R HACall(const char *szSymbol, R unavailable, Args... args)
{
    HAPriorityRaise raise;
    void *fp = nullptr;
    if (VELMHADlGetFP(szSymbol, &fp) != 0)
        return unavailable;
    R result = fp ? reinterpret_cast<Fn>(fp)(args...) : unavailable;
    VELMHADlClose();
    return result;
}

}  // namespace vlib

#endif
