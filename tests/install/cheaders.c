/* Every C-linkage header of the tree, compiled as C. */
#include "mekconfig.h"
#include "pelk.h"
#include "sondel.h"
#include "zanbase64.h"
#include "zandef.h"
#include "zanmask.h"

int ZanCHeadersCompile(void) {
    tag_ZANMASK* mask = 0;
    tag_MEKEVT_HANDLER* handler = 0;
    return ZANMASK_Alloc(&mask, 8) + MEKEVT_HANDLER_Alloc(&handler) + ZAN_OK +
           (int)sizeof(tag_MEKEVT_SCHEDULE) + SONDEL_SEARCH_ENTRY_SIZE + PELK_KEY_HEX_CHARS;
}
