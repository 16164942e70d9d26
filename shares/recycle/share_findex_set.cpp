#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ea/ea_int.hpp"
#include "index/index_int.hpp"
#include "recycle_int.hpp"
#include "velm/ea.h"
#include "velm/index.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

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

/* The folder that holds the database (the share's folder in its volume's "@eaDir", which
 * others can write), made when it is no folder and opened with no link at any component. */
int PrepareDir(const std::string &dir)
{
    std::string leaf;
    velm::ea::Fd above(velm::ea::WalkPathParent(dir, leaf));
    struct stat st;
    if (above.Ok() && fstatat(above.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        unlinkat(above.Get(), leaf.c_str(), 0);
    if (VELMEAMkdir(1, dir.c_str()) != 0)
        return -1;
    return velm::ea::WalkPath(dir, O_RDONLY | O_DIRECTORY);
}

/* sqlite3 makes the database in a folder of root's alone made inside the database's folder,
 * reached through its descriptor: what others plant beside the database is never written
 * through or given a mode. The database is then renamed into place. 0 / -1. */
int MakeDatabase(int dirFd, const std::string &name, const std::string &db)
{
    std::string work;
    velm::ea::Fd own(vlib::MakeTempAt(dirFd, ".VELM@findex.", 0700, work, true));
    if (!own.Ok()) {
        VLOG_ERR("Failed to make a work folder beside %s %m", db.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string schema = vlib::rooted(VELM_FINDEX_SCHEMA);
    int in = open(schema.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        VLOG_ERR("Failed to open %s %m", schema.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        velm::ea::RemoveEntryAt(dirFd, work);
        return -1;
    }
    int rc = Run(VELM_SQLITE3, {vlib::FdPath(own.Get()) + "/" + name}, in);
    close(in);
    velm::ea::Fd made(rc == 0 ? vlib::WalkOpenAt(own.Get(), name, O_RDONLY) : -1);
    int ret = 0;
    if (rc != 0) {
        VLOG_ERR("sqlite3 %s failed (%d)", db.c_str(), rc);
        VLIB_ERR(VLIB_ERR_CHILD);
        ret = -1;
    } else if (!made.Ok() || fchmod(made.Get(), 0644) != 0 ||
               renameat(own.Get(), name.c_str(), dirFd, name.c_str()) != 0) {
        VLOG_ERR("Failed to put %s in place %m", db.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        ret = -1;
    }
    velm::ea::RemoveEntryAt(dirFd, work);
    return ret;
}

int Build(const VELMSHARE &share, const std::string &db)
{
    std::string dir = db.substr(0, db.rfind('/')), name = db.substr(db.rfind('/') + 1);
    velm::ea::Fd folder(PrepareDir(dir));
    if (!folder.Ok())
        return -1;
    if (velm::ea::RemoveEntryAt(folder.Get(), name) != 0) {
        VLOG_ERR("Failed to remove %s %m", db.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        return -1;
    }
    if (MakeDatabase(folder.Get(), name, db) != 0)
        return -1;
    VELMFileIndexAdd(share.szPath, nullptr, VELM_FINDEX_REBUILD);
    VELMFileIndexNotify(share.szName, VELM_FILEINDEX_OP_RESUME);
    return 0;
}

/* The database, its journal and the queues go through their folder held open (walked with
 * no link at any component); a folder planted at one of the names goes with what it holds,
 * never followed. */
int Remove(const char *szName, const std::string &db, const std::string &queue)
{
    VELMFileIndexNotify(szName, VELM_FILEINDEX_OP_PAUSE);
    int failed = 0;
    for (const std::string &path : {db, db + "-journal", queue, queue + ".tmp"}) {
        std::string leaf;
        velm::ea::Fd dir(velm::ea::WalkPathParent(path, leaf));
        if (dir.Ok() ? velm::ea::RemoveEntryAt(dir.Get(), leaf) != 0 : errno != ENOENT) {
            VLOG_ERR("Failed to remove %s %m", path.c_str());
            failed++;
        }
    }
    if (failed) {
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
