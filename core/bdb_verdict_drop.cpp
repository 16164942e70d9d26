/*
 * Removes a file's verdict record, found by device and inode; a missing folder or record passes
 * silently.
 */
#include <fcntl.h>
#include <unistd.h>

#include "bdb_verdict_int.hpp"
#include "vlib/bdb_verdict.hpp"
#include "vlib/walk.hpp"

void vlib::BdbVerdictDrop(const struct stat &st)
{
    UniqueFd dir(VerdictFolderOpen());
    if (dir.Ok())
        unlinkat(dir.Get(), VerdictName(st).c_str(), 0);
}
