// The program entry: everything happens in COstrelApp.
#include "sansuppress.h"
#include "ostrelapp.h"

wxIMPLEMENT_APP(COstrelApp);
