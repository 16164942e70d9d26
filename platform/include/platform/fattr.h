/* The appliance kernel's file attributes (archive 2, hidden 4, system 8): the file-control
 * requests 0x201 (clear archive), 0x202 (set archive), 0x203 (set hidden), 0x204 (set
 * system) on a descriptor, and kernel call 403 on a path with 0x203 (hidden) or 0x206
 * (not hidden). On this host they are never issued: the stand-in keeps the bits in the
 * attribute VELM_FATTR_XATTR of the file, where the extended status (flag 0x2) reports
 * them in its attribute word, and records each request in "/simkernel/journal". Results
 * are those of a system call: 0, or -1 with errno set. */
#ifndef PLATFORM_FATTR_H
#define PLATFORM_FATTR_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FATTR_XATTR "user.velm.attr"
#define VELMST_ATTR 0x2
#define VELM_FATTR_ARCHIVE 0x2u
#define VELM_FATTR_HIDDEN 0x4u
#define VELM_FATTR_SYSTEM 0x8u

#define F_CLRSMB_ARCHIVE 0x201
#define F_SETSMB_ARCHIVE 0x202
#define F_SETSMB_HIDDEN 0x203
#define F_SETSMB_SYSTEM 0x204
#define VELM_NR_FILE_ATTR 403
#define VELM_KCALL_HIDDEN 0x203
#define VELM_KCALL_NOT_HIDDEN 0x206

int PLATFileAttrCtl(int fd, int request);
int PLATKcallFileAttr(const char *szPath, int request);

#ifdef __cplusplus
}
#endif

#endif
