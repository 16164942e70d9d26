// Internal C++ helper of the libraries: the appliance's process listing ("/bin/ps"), read
// whole or not at all, and the test that a listed process is one of the system's daemons.
#ifndef VLIB_PROC_LISTING_HPP
#define VLIB_PROC_LISTING_HPP

#include <string>
#include <vector>

namespace vlib {

/* One line of the listing. */
struct ProcListEntry {
    int pid = 0;
    std::string user;     // the USER (or UID) column
    std::string command;  // the last column: the program and its arguments
};

/* Runs the rooted /bin/ps with szOption and reads every line under its header. 0, or -1
 * with 0x0A00 (logged) when the listing could not be run, ended with a status other than
 * 0 or by a signal, was cut off (its last line has no line end) or does not parse: no
 * header whose first column is PID, which names the user and ends with the command, or a
 * line without its process number or one of the columns. A failed listing is never an
 * empty one. */
int ProcListingRead(const char *szOption, std::vector<ProcListEntry> &entries);

/* True when the listed process is the system's daemon of that name: run by root (the
 * system's daemons all are; another user's process is never one of them, whatever it is
 * called) and of that own name. The own name is the base name of the command's program
 * (a process title "name: ..." read as its name, a kernel thread's "[name]" whole), or,
 * for a shell running a script (named after the shell's options), the script's; szName is
 * compared by its base name too. */
bool ProcListingIsDaemon(const ProcListEntry &entry, const char *szName);

}  // namespace vlib

#endif
