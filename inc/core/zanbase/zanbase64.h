// Base64 (RFC 4648, standard alphabet, with padding, no line breaks).
#pragma once

#include "zandef.h"

ZAN_EXTERN_C_BEGIN
// Encodes len bytes of in into a zero-terminated text in *out, released with
// free(); *outLen gets its length (without the zero). len 0 gives "".
// 0; -4 for a null out, a null outLen, a negative len or null in with a
// non-zero len; -1 when the memory cannot be had. *out is null on failure.
ZAN_EXPORT int ZANBASE64Encode(char** out, int* outLen, const void* in, int len);
// The reverse: decodes text (whitespace skipped, padding optional) into
// *out (released with free(), zero-terminated for convenience). 0; -4 for
// bad arguments or text that is not base64; -1 without memory.
ZAN_EXPORT int ZANBASE64Decode(unsigned char** out, int* outLen, const char* text, int len);
ZAN_EXTERN_C_END
