/* Per-item results of an operation on several items, and whether a plugin failed. */
#ifndef VLIB_MRESULT_H
#define VLIB_MRESULT_H

#ifdef __cplusplus
extern "C" {
#endif

/* One heap block; it may move when it grows, so keep the address a call returns. */
typedef struct _tag_VLIB_MRESULT {
    int nItems;
    int cbAlloc;
    int pluginError;
    int coreError[];
} VLIB_MRESULT;

#define VLIB_MRESULT_INITIAL_SIZE 80

VLIB_MRESULT *VLIBCMResultAlloc(void);
void VLIBCMResultFree(VLIB_MRESULT *pMResult);
VLIB_MRESULT *VLIBCMResultInit(VLIB_MRESULT *pMResult, int n, int code);
VLIB_MRESULT *VLIBCMResultExpand(VLIB_MRESULT *pMResult, int cb);
int VLIBCMResultSetCoreError(VLIB_MRESULT *pMResult, int idx, int code);
int *VLIBCMResultCoreErrorsGet(VLIB_MRESULT *pMResult);
int VLIBCMResultSetPluginError(VLIB_MRESULT *pMResult);
int VLIBCMResultPluginSuccess(VLIB_MRESULT *pMResult);

#ifdef __cplusplus
}
#endif

#endif
