/*
 * Decodes the wait status that system() returns into an exit code.
 */
#include "system_paths.hpp"

#include <sys/wait.h>

int updt::ExitStatus(int systemResult)
{
    if (systemResult == -1 || !WIFEXITED(systemResult))
        return -1;
    return WEXITSTATUS(systemResult);
}
