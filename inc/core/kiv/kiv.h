// Entry points of the Kiv widget library.
#pragma once

#include "kivdef.h"
#include "kivdc.h"
#include "kivimage.h"
#include "kivitem.h"
#include "kivlanguage.h"

extern "C" {
// Starts the language table, the layout parameters, the image store and the
// SDL layer. 0, or the failure of a step (-7 while already initialised, -4
// without an image record or folder).
KIV_EXPORT int KivInitialize(int nReserved, tag_KivIMAGE_INITPARAM* pImage,
                             tag_KivLANGUAGE_INITPARAM* pLanguage);
// Undoes one KivInitialize; the last one shuts SDL down and frees every
// class-wide resource. The number of start-ups still outstanding, or 0.
KIV_EXPORT int KivInvalidate();
// Runs the event loop on the calling thread until Escape is released or the
// root item reports itself closed. 0, or -7 before KivInitialize.
KIV_EXPORT int KivRun(IKivItem* pRoot);
// Names the font file every text is drawn in; -7 before KivInitialize, -4
// for a null or empty name.
KIV_EXPORT int KivSetFont(const char* pFontFile);
}
