// What items need to know of their root screen (library-internal).
#pragma once

class IKivItem;
class IKivParam;
class IKivImage;
class ISDLScreen;

// The item as a screen, or null when it is not one.
ISDLScreen* KivScreenOf(IKivItem* pItem);
int KivScreenDisplay(ISDLScreen* pScreen);
IKivParam* KivScreenParam(ISDLScreen* pScreen);
IKivImage* KivScreenImage(ISDLScreen* pScreen);
// Whether the item is a control with the page style.
bool KivIsPageStyle(IKivItem* pItem);
