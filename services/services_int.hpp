// Internal helpers of the services library (not part of its C interface).
#ifndef VELM_SERVICES_INT_HPP
#define VELM_SERVICES_INT_HPP

#include <sys/types.h>

#include <new>
#include <string>

#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/lockdir.hpp"

namespace velm {

/* Runs fn; a failed allocation becomes onFail with 0x0200, nothing is thrown out. */
template <typename R, typename Fn>
R Guarded(R onFail, Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return onFail;
    }
}

/* True when the text holds a line feed or a carriage return. */
bool HasLineBreak(const char *szText);
/* A text that names lines of a line file by a piece of one line: not empty, not only
 * blanks (every line holds those) and without a line break (every line ends in one). */
bool LineTextUsable(const char *szText);

/* A settings file's whole text (empty when it is missing); false when it cannot be read. */
bool FileText(const std::string &path, std::string &text);

/* Sets szKey in a settings file's text as the key-value writer sets it in the file: the
 * first line of the key becomes line (its line end included) and later ones go; a missing
 * key is appended. */
void KeyLineSet(std::string &text, const char *szKey, const std::string &line);

using NamedFlock = vlib::NamedFlock;

/* The holds of a lock file by this process (a forked child inherits the count, not the
 * flock's owner). */
struct FlockHolds {
    pid_t pid = 0;
    int count = 0;
};

/* A NamedFlock that a holder within one of this process (the writer a change calls) holds
 * once more without a second flock, which this process's first one would never let it
 * take. holds counts this process's holds of the lock file. */
class NestedFlock : public NamedFlock {
public:
    NestedFlock(const char *szLockFile, const char *szWhat, FlockHolds &holds);
    ~NestedFlock() override;
    bool Held() const { return nested_ || NamedFlock::Held(); }

private:
    FlockHolds &holds_;
    bool nested_ = false;
};

/* The lock of the DHCP server instances' files: every change of them holds it, a
 * conversion from its look at what stands to its last write. */
class DhcpdLock : public NestedFlock {
public:
    DhcpdLock();
};

/* A service's data folder at an appliance path: on a volume it is walked by descriptor from
 * the volume's root (on a USB or eSATA volume the share folder users write), so that a link
 * a user made at any component never places root's data (a path on no volume is looked up
 * as named). 1 a folder, 0 nothing there or no folder, -1 a link, "." or ".." on the way
 * or a failed look-up (0x0300, logged). */
int ServiceFolderState(const std::string &path);

/* The journal of a change that rewrites the crontab together with other files (a task's
 * files, the power schedule): one change set, made under the crontab lock. */
constexpr const char kCrontabJournal[] = "/etc/.crontab.journal";

/* The journal of a change of the time zone's files (made under the settings lock): a
 * reading of the zone first finishes what such a change cut off left. */
constexpr const char kZoneJournal[] = "/etc/.timezone.journal";

/* Every rewrite of /etc/crontab holds this lock, so that edits of several processes
 * (the schedule lines here, the task scheduler's lines) are not lost. Taking it first
 * finishes what a change of kCrontabJournal cut off left, so that a roll-back never
 * drops lines written after it; when that cannot be done the lock is not held (0x0400).
 * A change takes it before it reads what it writes from (a task list, a power schedule,
 * an edit copy), so that it never writes the cut-off state back; a holder within it (the
 * crontab writer a change calls) holds it once more without a second flock, which this
 * process's first one would never let it take. */
class CrontabLock : public NamedFlock {
public:
    CrontabLock();
    ~CrontabLock() override;
    bool Held() const { return nested_ || NamedFlock::Held(); }

private:
    bool nested_ = false;
};

/* Edits one line of a line file: with szNewLine, replaces the first line holding szText
 * (looked up in a 128-byte buffer, so a longer matching line is an error) or appends the
 * new line; without it, deletes the first such line (none is no error). szWhat names the
 * file in the messages. A text that is not LineTextUsable, or a new line with a line
 * break, is refused (0x0D00). 0 / -1. */
int LineFileUpdate(const char *szFile, const char *szWhat, const char *szText,
                   const char *szNewLine);

/* Sends the enabled power-on times to the board again when the UTC offset differs from
 * the one they were last computed with (or none was kept): after a daylight-saving change
 * or a new zone. 0 nothing to do or sent, -1 the hand-over failed. */
int PowerOnFollowOffset();

/* Sends the power-on times of the power schedule file to the board again, where there is
 * such a file: after a change of it cut off was put back, whose new times the board may
 * have taken already. Logged when the board does not take them. */
void PowerOnSendAgain();

/* Makes the scheduler's working task file (in /tmp) again from the persistent copy, as
 * start-up makes it, where there is such a copy: after a put-back of a change that could not
 * take the working file back, its kept copy gone with /tmp at a restart while start-up made
 * the working file from the persistent copy the change had left. Logged when it fails. */
void SchedWorkFileFromPersist();

/* The two files of a DHCP server instance, each written once: the configuration (when
 * configure) and then the info file's "enable" as given, so that an instance set up
 * disabled never stands enabled on the way. 1 / 0 as VLIBNetSetDHCPServerConfigFiles. */
int DhcpServerFilesSet(const VLIB_DHCP_SERVER_CONF &conf, bool configure, bool enable);

}  // namespace velm

#endif
