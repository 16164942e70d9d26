// The folder of the verdict records and the form of one record.
#ifndef VLIB_CORE_BDB_VERDICT_INT_HPP
#define VLIB_CORE_BDB_VERDICT_INT_HPP

#include <sys/stat.h>

#include <string>

namespace vlib {

/* In /tmp, so that a restart, which empties it with the caches, leaves no record behind. */
constexpr const char *kVerdictFolder = "/tmp/.db.verdict";

/* Owned by root and closed to the writes of group and others. */
bool OnlyRootWrites(const struct stat &st);
/* The record's name in the folder: the file's device and inode. */
std::string VerdictName(const struct stat &st);
/* The record's text: the whole identity of the file. */
std::string VerdictText(const struct stat &st);
/* The folder's descriptor when it is root's and no one else may write it, else -1. */
int VerdictFolderOpen();
/* Whether a record of root, of one name, that no one else may write, names the file st
 * describes as it is now. */
bool VerdictHolds(const struct stat &st);

}  // namespace vlib

#endif
