// Pieces shared by the index queue functions.
#ifndef VELM_SHARES_INDEX_INT_HPP
#define VELM_SHARES_INDEX_INT_HPP

#include <sys/types.h>

#include <string>

#include "velm/index.h"
#include "velm/share.h"

namespace velm::index {

/* Attempts at opening a queue, one second apart. */
constexpr int kFileQueueTries = 16;
constexpr int kMediaQueueTries = 15;
constexpr mode_t kFileQueueMode = 0666;
constexpr mode_t kMediaQueueMode = 0644;

/* A path may not carry a line end: it would forge further queue records. */
bool HasLineEnd(const char *szPath);

/* A relative path (less a leading "./") behind the current folder. */
bool AbsolutePath(const char *szPath, std::string &abs);
/* The path made absolute and resolved (left unresolved when realpath fails). */
bool FileIndexPathNormalize(const char *szPath, std::string &out);
bool FileIndexPathIsIndexable(const std::string &path);
/* The text after the share's path and one "/". */
std::string RelativeTo(const std::string &path, const char *szSharePath);
bool InRecycle(const std::string &path, const char *szSharePath);

/* Opens a queue for appending without following a link; a missing one is created
 * exclusively with mode set on the descriptor. -1 when it cannot be had. */
int QueueOpen(const std::string &path, mode_t mode, int tries, bool sync);
/* The same for a queue named relative to a folder held open. */
int QueueOpenAt(int dirFd, const std::string &path, mode_t mode, int tries, bool sync);
/* Appends the line in one write under an exclusive flock, waited for up to 30 seconds (a
 * holder that keeps it longer costs the record: 0x0400, and later records for that queue wait
 * a second only until its lock is taken again). A line written in part is cut off again.
 * 0 / -1, logged. */
int QueueAppend(int fd, const std::string &line);
/* Some line of the queue or of its working copy (".tmp") ends in tail, in any case. */
bool QueueHasLineEnding(const std::string &queue, const std::string &tail);
bool QueueHasLineEndingAt(int dirFd, const std::string &queue, const std::string &tail);

/* 1 when the model supports file indexing (capabilities loaded). */
int FileIndexSupported();

/* Holds a looked-up share and frees it. */
struct ShareHolder {
    PVELMSHARE p = nullptr;
    ~ShareHolder() { VELMShareFree(p); }
};

}  // namespace velm::index

#endif
