/* File and directory copy between volumes and file-system kinds. */
#ifndef VELM_COPY_H
#define VELM_COPY_H

#ifdef __cplusplus
extern "C" {
#endif

/* szOut = the absolute path with each character that FAT refuses (newline, carriage
 * return, double quote, "*", "/", ":", "<", ">", "?", backslash, "|") of its last component
 * replaced by "-". 0, or -1 (0x0D00 a relative path or "/" alone, 0x0100 szOut too small). */
int VELMCopyStrReplaceFatReservedChar(const char *szPath, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
