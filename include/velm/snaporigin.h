/* Snapshot origins of volume spaces: a device-mapper snapshot-origin target over a volume's
 * device, named after the volume's number (/volume3 gives vol3-origin, reached as
 * /dev/mapper/vol3-origin), so that snapshots can be taken of the volume. The switch
 * "enable_snapshot_origin" of the settings file turns the feature on and off for all
 * volume spaces. */
#ifndef VELM_SNAPORIGIN_H
#define VELM_SNAPORIGIN_H

#include "velm/space.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The snapshot-origin layer of one space, or of every volume space (the switch follows). */
int VELMSpaceSnapshotOriginCreate(SPACE_INFO *pSpace);
int VELMSpaceSnapshotOriginDelete(SPACE_INFO *pSpace);
int VELMSpaceSnapshotOriginEnable(void);
int VELMSpaceSnapshotOriginDisable(void);
/* Sets szSnapOriginPath of every volume space of the list whose target exists. */
int VELMSpaceSnapshotOriginFill(SPACE_INFO *pList);

/* The target of a space over a device, kept in the space's szSnapOriginPath. */
int SnapOriginCreate(SPACE_INFO *pSpace, const char *szDevice);
int SnapOriginRemove(SPACE_INFO *pSpace);
int SnapOriginUpdateSize(SPACE_INFO *pSpace, const char *szDevice);

/* The target of a reference over a device; its path in szOut. */
int SnapOriginDevCreate(const char *szDevice, const char *szReference, char *szOut, int cbOut);
int SnapOriginDevRemove(const char *szReference, const char *szOriginPath);
/* Once per boot: removes target nodes left from before. Always 0. */
int SnapOriginModuleInit(void);

/* "vol<N>-origin" and "/dev/mapper/vol<N>-origin" of the reference "/volume<N>" (N >= 1),
 * as heap strings to release with VLIBCStrPut; NULL for any other reference. */
char *SnapOriginNameGet(const char *szReference);
char *SnapOriginPathGet(const char *szReference);

/* A placeholder that always fails (-1). */
int SnapOriginStub(void);

#ifdef __cplusplus
}
#endif

#endif
