/* Encrypted shares: an encrypted share keeps its ciphertext in a hidden store folder
 * beside it, mounted at the share's path with a stacked encrypted file system while the
 * share is unlocked; the passphrase lives in a wrapped key file under
 * /usr/velm/etc/.encrypt, with time-stamped backups beside it. */
#ifndef VELM_SHARE_ENCRYPT_H
#define VELM_SHARE_ENCRYPT_H

#include <stddef.h>

#include "velm/share.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the encryption actions. */
#define VELM_ERR_ENC_KEY_MISMATCH 0xA800 /* the passphrase does not match the key file */
#define VELM_ERR_ENC_KEY_MISSING  0xA900 /* no key file to read the passphrase from */
#define VELM_ERR_ENC_ACTION       0x8000 /* an action outside 1 to 9 */

#define VELM_ENC_KEY_DIR     "/usr/velm/etc/.encrypt"
#define VELM_ENC_EXPORT_FILE "/tmp/.exportkey."

/* Actions of VELMShareEncryptionAction. */
#define VELM_ENC_LOCK         1 /* unmount, status bit 0x001 set (plugins "encrypt") */
#define VELM_ENC_UNLOCK       2 /* verify the key, mount, bit 0x001 cleared (plugins "decrypt") */
#define VELM_ENC_KEY_WRITE    3 /* write the key file in the context's key mode */
#define VELM_ENC_KEY_VERIFY   4 /* verify the key in the context's key mode */
#define VELM_ENC_KEY_EXPORT   5 /* send the exported key file to standard output */
#define VELM_ENC_STORE_PATH   6 /* fill the context's store path from its record */
#define VELM_ENC_KEY_RENAME   7 /* the key file follows a share rename */
#define VELM_ENC_REMOVE       8 /* remove the encryption: the store takes the share's place */
#define VELM_ENC_DELETE       9 /* delete an encrypted share's clear folder and key */

/* Key modes. */
#define VELM_ENC_KEYMODE_SHARE  1 /* 2 or 3 after the share's automatic mounting bit */
#define VELM_ENC_KEYMODE_PLAIN  2 /* the key file holds the passphrase (automatic mounting) */
#define VELM_ENC_KEYMODE_HASH   3 /* the key file holds a hash of the passphrase */
#define VELM_ENC_KEYMODE_READ   4 /* the passphrase is read back from the key file */
#define VELM_ENC_KEYMODE_EXPORT 5 /* export (write) or import (verify) a key file */

/* The context of one action, zeroed by the caller. */
typedef struct _tag_VELMSHAREENC {
    char szName[492];
    char szKeyPath[4095];  /* empty: /usr/velm/etc/.encrypt/<name> */
    char szEncPath[4095];  /* the store path, filled by action 6 */
    char szPassword[64];   /* the user's passphrase, or the one read from the key file */
    short lenKey;          /* 16 or 32 */
    int keyMode;           /* VELM_ENC_KEYMODE_* */
    PVELMSHARE pShare;     /* NULL: the share is read by name and saved when changed */
} VELMSHAREENC, *PVELMSHAREENC;

/* Performs one action on an encrypted share. 0, or -1 with the error record set (0x0D00
 * a null context or a missing field, 0x8000 an unknown action). */
int VELMShareEncryptionAction(int action, PVELMSHAREENC pCtx);

/* The store path of the share at szSharePath: its parent folder, "/@", the share folder's
 * name and "@" (/volume1/secret keeps its ciphertext in /volume1/@secret@). 0, or -1
 * (0x0D00 a path without '/' or without a folder name, 0xBF00 the buffer is too small). */
int VELMShareEncStorePathGet(const char *szSharePath, char *szBuf, size_t cbBuf);

#ifdef __cplusplus
}
#endif

#endif
