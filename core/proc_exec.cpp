/*
 * Runs a program with up to four arguments in a session of its own and waits for it. The child
 * starts in the system root with PATH as its only environment variable. The result is its exit
 * status, 255 when the program could not be run, or -1 when there was no child or a signal ended
 * it.
 */
#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "kvfile_internal.hpp"
#include "proc_child.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"

static int Exec(const char *szProg, const char *szArg1, const char *szArg2, const char *szArg3,
                const char *szArg4)
{
    if (!szProg) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *argv[6] = {szProg, nullptr, nullptr, nullptr, nullptr, nullptr};
    const char *args[4] = {szArg1, szArg2, szArg3, szArg4};
    // The first null ends the arguments, so "a", null, "b" passes only "a". The sixth slot stays
    // null as the terminator.
    for (int i = 0; i < 4 && args[i]; i++)
        argv[i + 1] = args[i];
    const char *szPath = getenv("PATH");
    std::string path = szPath ? std::string("PATH=") + szPath : "";
    // envp points into path, which must therefore outlive the Spawn call.
    char *envp[] = {szPath ? path.data() : nullptr, nullptr};
    vlib::SpawnSetup setup;
    setup.closeLocks = true;
    setup.newSession = true;
    setup.dir = vlib::rooted("/");
    setup.envp = envp;

    int result;
    {
        vlib::SigchldWaitable waitable;
        pid_t pid = 0;
        int err = vlib::Spawn(&pid, szProg, const_cast<char *const *>(argv), setup);
        if (err != 0) {
            /* A forked child that cannot exec the program ends with 255. */
            result = vlib::SpawnNoChild(err) ? -1 : 255;
        } else {
            int status = 0;
            // ECHILD means the child was reaped elsewhere and its status is lost; the run then
            // counts as a success.
            if (vlib::WaitRetry(pid, &status, 0) < 0)
                result = errno == ECHILD ? 0 : -1;
            else
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (result == -1)
        VLIB_ERR(VLIB_ERR_CHILD);
    return result;
}

int VLIBCExec(const char *szProg, const char *szArg1, const char *szArg2, const char *szArg3,
              const char *szArg4)
{
    return vlib::NoThrow([&] { return Exec(szProg, szArg1, szArg2, szArg3, szArg4); });
}
