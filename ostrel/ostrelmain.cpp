// The program entry: everything happens in COstrelApp.
#include "ostrelapp.h"

wxIMPLEMENT_APP(COstrelApp);
