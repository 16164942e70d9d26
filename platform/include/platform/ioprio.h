/* The kernel's I/O priority of a process (ioprio_get and ioprio_set, issued by the
 * numbers of the host's processor). Results are those of the system calls: the
 * priority or 0, or -1 with errno set. */
#ifndef PLATFORM_IOPRIO_H
#define PLATFORM_IOPRIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* "which" value naming one process by its pid. */
#define VELM_IOPRIO_WHO_PROCESS 1
/* Real-time class, level 0. */
#define VELM_IOPRIO_RT_HIGHEST 0x2000

int VELMPlatIoprioGet(int which, int who);
int VELMPlatIoprioSet(int which, int who, int ioprio);

#ifdef __cplusplus
}
#endif

#endif
