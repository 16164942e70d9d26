// The calls through which the migration copy takes the place of the set it replaces; a test
// replaces one to make a chosen call fail.
#ifndef UPDT_MIGRATION_INT_HPP
#define UPDT_MIGRATION_INT_HPP

namespace updtmig {

struct SwapCalls {
    int (*renameat)(int fromDir, const char *szFrom, int toDir, const char *szTo);
    int (*fsync)(int fd);
};
extern SwapCalls gSwapCalls;

}  // namespace updtmig

#endif
