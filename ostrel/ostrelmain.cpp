// The program entry: everything happens in COstrelApp.
#include "lsansuppress.h"
#include "ostrelapp.h"

wxIMPLEMENT_APP(COstrelApp);
