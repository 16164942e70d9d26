// Verdicts on keyed cache files that outlive the process: a writer that made a file whole
// records its identity (device, inode, size, both change times to the nanosecond) where
// only root can write, and every later open of that same unchanged file skips the check
// of the whole file.
#ifndef VLIB_BDB_VERDICT_HPP
#define VLIB_BDB_VERDICT_HPP

#include <sys/stat.h>

namespace vlib {

/* Takes a write lock of the file's records on fd (open for writing), without waiting: every
 * handle of this library open for writing holds a read lock of its file, so none has it open
 * while the lock is held, and one that opens it meanwhile writes only once it is released.
 * False when another holds a lock of it. */
bool BdbVerdictHold(int fd);

/* Records the file open at fd as whole: its writer wrote it and closed every handle of it
 * (which syncs its pages), and holds it as above. Only root records, and only a regular
 * file of root, of one name, that no one else may write. 0, or -1 when nothing was
 * recorded (a record that could not be written is logged): the next open then checks the
 * file. */
int BdbVerdictRecord(int fd);

/* Removes the record of the file st describes, if there is one: done by a writer before its
 * first change of the file, so that a change in the same tick of the clock as the recorded
 * times cannot hide behind them. */
void BdbVerdictDrop(const struct stat &st);

}  // namespace vlib

#endif
