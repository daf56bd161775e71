/* String cipher of configuration texts: AES-128 on blocks of 16 bytes, each
 * cipher block written as 32 hexadecimal digits.
 *
 * A plain block holds 1 to 16 bytes without NUL; shorter blocks are filled
 * with NULs before enciphering, so a deciphered block whose first byte is NUL
 * or that holds other bytes after a NUL is refused.
 *
 * Every call may be made from any thread; one lock guards the key. The key
 * is never logged or written anywhere by this library.
 *
 * Results: 0 success, -4 bad argument (a key that is no 32 hex digits, a
 * block that is no 32 hex digits or deciphers to no plain block, a buffer
 * too small), -7 no key set, -1 failure of the cipher library. */
#ifndef PELK_H
#define PELK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
/* The library is built with hidden symbols; these are its API. */
#pragma GCC visibility push(default)

#define PELK_CIPHER_BLOCK_CHARS 32
#define PELK_PLAIN_BLOCK_BYTES 16
#define PELK_KEY_HEX_CHARS 32

/* Sets the key from 32 hexadecimal digits; NULL or "" forgets it. A refused
 * key also forgets the previous one. */
int PelkSetKey(const char* szHexKey);

/* Enciphers a NUL-terminated text of at least one byte: 32 digits per
 * started block of 16 bytes, then a NUL. nCipherSize counts the NUL. */
int EncryptString(const char* szPlain, char* pCipher, size_t nCipherSize);

/* Deciphers one block: szCipher is exactly 32 hexadecimal digits. Writes the
 * 1 to 16 plain bytes and a NUL; nPlainSize must be at least 17. On failure
 * pPlain is left as it was. */
int DecryptString(const char* szCipher, char* pPlain, size_t nPlainSize);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif /* PELK_H */
