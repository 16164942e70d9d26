/* Child processes, process numbers, pid files, the process listing and the
 * kernel's per-process status record. */
#ifndef VLIB_PROC_H
#define VLIB_PROC_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tag_VLIB_PROC_INFO {
    int pid;
    int ppid;
    char name[16];
    char state;
    int uid;
    int gid;
    int euid;
    int egid;
} VLIB_PROC_INFO;

/* Most arguments the timed exec passes after the program itself. */
#define VLIB_TIMED_EXEC_MAX_ARGS 30

int VLIBCExec(const char *szProg, const char *szArg1, const char *szArg2, const char *szArg3,
              const char *szArg4);
int VLIBCExecv(const char *szPath, char *const argv[], int wait);
pid_t VLIBCProcFork(void);
/* 1 in the caller, 0 in a detached grandchild, which holds none of the caller's named locks. */
int VLIBCProcForkNoWaitChild(void);
/* Runs szfProg in a session of its own; at the time limit it and everything it started in
 * that session are ended (result 0, 0x2E00). */
int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...);

int VLIBCProcPidAlive(pid_t pid);
int VLIBCProcCreatePidFile(const char *szPath);
int VLIBCProcReadPidFile(const char *szPath);
int VLIBCProcSignalByPidFile(const char *szPath, int sig);
int VLIBCProcIsAliveByPidFile(const char *szPath);

int VLIBCProcGetByPid(int pid, VLIB_PROC_INFO **ppInfo);
void VLIBCProcInfoFree(VLIB_PROC_INFO *pInfo);

/* The system's processes of a name (root's, whose own name, the base name of their
 * program or of the script a shell runs, is szName's base name; see proc_listing.hpp): their
 * number, the first max pids stored; -1 (0x0A00) when the listing cannot be read whole,
 * 0x0D00 for bad arguments. */
int VLIBCPs(const char *szName, int *pPids, int max);
/* 1 when VLIBCPs finds such a process, 0 when none runs (and for a missing or empty name,
 * 0x0D00), -1 (0x0A00) when the listing cannot be read whole. */
int VLIBCProcIsAlive(const char *szName);
/* 1 when a system's process of the program's base name runs, 0 when none does, -1 (0x0A00)
 * when the listing cannot be read whole: a failed listing is never "not running". */
int VLIBCProcNameIsRunning(const char *szName);
int VLIBCProcModuleIsLoad(const char *szModule);

#ifdef __cplusplus
}
#endif

#endif
