#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "index/index_int.hpp"
#include "recycle_int.hpp"
#include "velm/ea.h"
#include "velm/index.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"

using velm::recycle::ShareHolder;

namespace {

/* Runs a program of the system at its rooted path; stdinFd, when not -1, is its input.
 * Its exit status, or -1 with 0x2A00. */
int Run(const char *szAbs, const std::vector<std::string> &args, int stdinFd)
{
    std::string prog = vlib::rooted(szAbs);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(szAbs));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    vlib::SpawnSetup setup;
    setup.in = stdinFd >= 0 ? stdinFd : vlib::kSpawnInherit;
    setup.out = setup.err = vlib::kSpawnInherit;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, prog.c_str(), argv.data(), setup);
    if (err != 0 && !vlib::SpawnNoChild(err))
        return 127;  // the end of a forked child that cannot exec the program
    int status = 0;
    if (err != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return WEXITSTATUS(status);
}

/* The folder that holds the database, made when it is no folder. */
int PrepareDir(const std::string &db)
{
    std::string dir = db.substr(0, db.rfind('/'));
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        unlink(dir.c_str());
    }
    return VELMEAMkdir(1, dir.c_str()) == 0 ? 0 : -1;
}

int Build(const VELMSHARE &share, const std::string &db)
{
    if (unlink(db.c_str()) != 0 && errno != ENOENT) {
        VLOG_ERR("Failed to remove %s %m", db.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    if (PrepareDir(db) != 0)
        return -1;
    std::string schema = vlib::rooted(VELM_FINDEX_SCHEMA);
    int in = open(schema.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        VLOG_ERR("Failed to open %s %m", schema.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int rc = Run(VELM_SQLITE3, {db}, in);
    close(in);
    if (rc != 0) {
        VLOG_ERR("sqlite3 %s failed (%d)", db.c_str(), rc);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (chmod(db.c_str(), 0644) != 0) {
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    VELMFileIndexAdd(share.szPath, nullptr, VELM_FINDEX_REBUILD);
    VELMFileIndexNotify(share.szName, VELM_FILEINDEX_OP_RESUME);
    return 0;
}

int Remove(const char *szName, const std::string &db, const std::string &queue)
{
    VELMFileIndexNotify(szName, VELM_FILEINDEX_OP_PAUSE);
    int rc = Run("/bin/rm", {"-rf", db, db + "-journal", queue, queue + ".tmp"}, -1);
    if (rc != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMShareFindexSet(int action, const char *szName)
{
    VLIB_CHECK_ARG(((void *)0) != szName, -1);
    if (!velm::index::FileIndexSupported()) {
        VLIB_ERR(VELM_ERR_INDEX_UNSUPPORTED);
        return -1;
    }
    ShareHolder share;
    if (VELMShareGet(szName, &share.p) != 0)
        return -1;
    if (velm::recycle::IsExternalPath(share.p->szPath)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char db[PATH_MAX];
    if (VELMShareFindexDBPathGet(szName, db, sizeof(db)) < 0)
        return -1;
    if (action == VELM_FINDEX_ACTION_BUILD)
        return Build(*share.p, db);
    char queue[PATH_MAX];
    if (VELMShareFindexQueuePathGet(szName, queue, sizeof(queue)) < 0)
        return -1;
    return Remove(szName, db, queue);
}
