/* Process-wide error record and the library's error codes. */
#ifndef VLIB_ERROR_H
#define VLIB_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Every code here keeps its low byte zero. Other headers add codes of their own, so a new value
   must be checked against those too. */
#define VLIB_ERR_BUFFER_SMALL   0x0100
#define VLIB_ERR_NO_MEMORY      0x0200
#define VLIB_ERR_ACCESS         0x0300
/* Also reported when a damaged cache file cannot be removed because a writer still holds it open. */
#define VLIB_ERR_LOCK_BUSY      0x0400
#define VLIB_ERR_LOCK_RELEASE   0x0500
#define VLIB_ERR_NO_FILE        0x0700
#define VLIB_ERR_OPEN           0x0900
#define VLIB_ERR_READ           0x0A00
#define VLIB_ERR_WRITE          0x0B00
#define VLIB_ERR_LOCK_DIR       0x0C00
#define VLIB_ERR_BAD_PARAM      0x0D00
#define VLIB_ERR_NOT_FOUND      0x2000
#define VLIB_ERR_SECTION_EMPTY  0x2200
#define VLIB_ERR_STAT           0x2700
/* A change set also fails with this when someone else changed a target after it was staged. */
#define VLIB_ERR_RENAME         0x2800
#define VLIB_ERR_NO_SPACE       0x2900
#define VLIB_ERR_CHILD          0x2A00
#define VLIB_ERR_TIMEOUT        0x2E00
#define VLIB_ERR_FORMAT_STR     0x3100
#define VLIB_ERR_MALFORMED      0x4000
#define VLIB_ERR_IO             0x6C00
#define VLIB_ERR_UNICODE        0x8000
#define VLIB_ERR_PARSE          0x8100
#define VLIB_ERR_READONLY_FS    0x8400
#define VLIB_ERR_FORK           0x9700
#define VLIB_ERR_NO_MODULE      0xA000
#define VLIB_ERR_INTERRUPTED    0xA700
/* By the time VLIBCBdbOpen reports this, the bad file is already gone, so a retry needs O_CREAT. */
#define VLIB_ERR_BDB_FORMAT     0xB100
#define VLIB_ERR_BDB_GET        0xB200
#define VLIB_ERR_BDB_PUT        0xB300
#define VLIB_ERR_BDB_DEL        0xB400
#define VLIB_ERR_BDB_END        0xB500
/* Shares 0xD900 with VELM_ERR_NO_TRUST_SUPPORT, so the number alone cannot tell the two apart. */
#define VLIB_ERR_REFUSED        0xD900

int VLIBCErrSetEx(int code, const char *szFile, int line);
void VLIBCErrSet(int code);
/* The record is shared by the whole process, so read it before another call can replace it. */
int VLIBCErrGet(void);
const char *VLIBCErrFileGet(void);
int VLIBCErrLineGet(void);

void VLIBCErrorLogClear(const char *szPath);
int VLIBCErrorLogSet(const char *szPath, const char *szText);

#ifdef __FILE_NAME__
#define VLIB_SRC_FILE __FILE_NAME__
#else
/* Unlike __FILE_NAME__, this may include directories, as the path was given to the compiler. */
#define VLIB_SRC_FILE __FILE__
#endif

/* Records code with this source file and line. */
#define VLIB_ERR(code) VLIBCErrSetEx((code), VLIB_SRC_FILE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
