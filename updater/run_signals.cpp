// A signal that asks an update to stop is noted here and acted on by the run itself, so that
// no partition is left half written and every stop ends with the failure's clean-up.
#include "updt/interrupt.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t gPending = 0;
bool gHeld = false;
struct sigaction gOld[3];

void Note(int sig)
{
    if (gPending == 0)
        gPending = sig;
}

sigset_t Set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    return set;
}

}  // namespace

int UPDTSignalsHold(void)
{
    if (gHeld)
        return 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = Note;
    sa.sa_mask = Set();
    sa.sa_flags = SA_RESTART;
    gPending = 0;
    for (int i = 0; i < 3; ++i) {
        if (sigaction(kSignals[i], &sa, &gOld[i]) != 0) {
            while (--i >= 0)
                sigaction(kSignals[i], &gOld[i], nullptr);
            return -1;
        }
    }
    gHeld = true;
    return 0;
}

void UPDTSignalsRelease(void)
{
    if (!gHeld)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &gOld[i], nullptr);
    gHeld = false;
    gPending = 0;
}

int UPDTSignalPending(void)
{
    return gPending;
}

void UPDTSignalsDefaultInChild(void)
{
    // Nothing is held in the child: its commands run with the signals that end it unblocked.
    gHeld = false;
    gPending = 0;
    for (int sig : kSignals)
        signal(sig, SIG_DFL);
    sigset_t set = Set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int UPDTSystemHeld(const char *szCmd)
{
    if (!gHeld)
        return system(szCmd);
    sigset_t set = Set(), old;
    sigprocmask(SIG_BLOCK, &set, &old);
    int ret = system(szCmd);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return ret;
}
