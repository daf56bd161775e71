// Items outside a screen: no screen, parameters or images yet.
#include "kivscreenlink.h"

ISDLScreen* KivScreenOf(IKivItem*) {
    return nullptr;
}
int KivScreenDisplay(ISDLScreen*) {
    return -1;
}
IKivParam* KivScreenParam(ISDLScreen*) {
    return nullptr;
}
IKivImage* KivScreenImage(ISDLScreen*) {
    return nullptr;
}
bool KivIsPageStyle(IKivItem*) {
    return false;
}
