#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vlib/proc_capture.hpp"
#include "vlib/proc_spawn.hpp"

int vlib::RunCapture(const std::vector<std::string> &argv, std::string &output)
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
    vlib::SpawnSetup setup;
    setup.out = fds[1];
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    if (err != 0) {
        close(fds[0]);
        close(fds[1]);
        /* A forked child that cannot exec the program ends with 127. */
        return vlib::SpawnNoChild(err) ? -1 : 127;
    }
    close(fds[1]);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n > 0) {
            output.append(buf, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == ECHILD)
            return 0;  // reaped elsewhere (SIGCHLD ignored); the output is what counts
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
