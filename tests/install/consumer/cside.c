/* The C-linkage API used from C: masks, base64 and handler records. */
#include <stdlib.h>
#include <string.h>

#include "mekconfig.h"
#include "zanbase64.h"
#include "zandef.h"
#include "zanmask.h"

/* Returns 0 when every check passes, otherwise 1, 2 or 3 for the mask, base64 or handler group
   that failed first. */
int CSide(void) {
    tag_ZANMASK* mask = NULL;
    if (ZANMASK_Alloc(&mask, 40) != ZAN_OK || ZANMASK_Set(mask, 33, true) != ZAN_OK ||
        !ZANMASK_Check(mask, 33) || ZANMASK_GetChecked(mask) != 1)
        return 1;
    ZANMASK_Free(&mask);

    char* text = NULL;
    int len = 0;
    /* Two input bytes give four base64 characters with one padding sign, so "hi" must come back as
       "aGk=". */
    if (ZANBASE64Encode(&text, &len, "hi", 2) != ZAN_OK || strcmp(text, "aGk=") != 0) return 2;
    free(text);

    tag_MEKEVT_HANDLER* handler = NULL;
    /* Bit 15 of the record mask is set and then read back. */
    if (MEKEVT_HANDLER_Alloc(&handler) != ZAN_OK || MEKEVT_HANDLER_Init(handler, 4, 16) != ZAN_OK ||
        MEKEVT_HANDLER_SetBit(handler, MEKEVT_MASK_RECORD, 15, true) != ZAN_OK ||
        !MEKEVT_HANDLER_CheckBit(handler, MEKEVT_MASK_RECORD, 15))
        return 3;
    MEKEVT_HANDLER_Free(&handler);
    return 0;
}
