// Language helpers of the Ostrel tests that switch the program's language.
#pragma once

#include "tool.h"

namespace ostreltest {

// Loads English again when it goes, whatever language a test switched to.
struct CEnglishAfter {
    ~CEnglishAfter() { Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/")); }
};

}  // namespace ostreltest
