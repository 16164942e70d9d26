// A program run for its output: bounded in time and in size, and done when the program is,
// whatever a background child of it still holds open.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "proc_child.hpp"
#include "vlib/error.h"
#include "vlib/proc_capture.hpp"
#include "vlib/proc_spawn.hpp"
#include "vlib/proc_wait.hpp"
#include "vlib/walk.hpp"

int vlib::RunCapture(const std::vector<std::string> &argv, std::string &output, int timeoutSec,
                     size_t maxOutput)
{
    output.clear();
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    /* The program's status decides: a caller that lets the kernel reap its children would
     * leave none to read. */
    vlib::SigchldWaitable waitable;
    UniqueFd out(fds[0]);
    vlib::SpawnSetup setup;
    setup.out = fds[1];
    setup.newSession = true;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    close(fds[1]);
    if (err != 0) {
        /* A forked child that cannot exec the program ends with 127. */
        return vlib::SpawnNoChild(err) ? -1 : 127;
    }
    int result = vlib::WaitLimited(pid, argv[0], out.Get(), &output, timeoutSec, maxOutput);
    if (result < 0 && errno == ECHILD)
        VLIB_ERR(VLIB_ERR_CHILD);
    return result;
}
