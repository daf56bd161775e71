// Export macro, shared records, bits and colours of every Kiv header.
#pragma once

#include <cstdint>

#include "zandef.h"
#include "zanobject.h"

#define KIV_EXPORT ZAN_EXPORT

// A rectangle and a point in pixels; laid out as SDL_Rect and SDL_Point.
struct tag_KivRect {
    int x;
    int y;
    int w;
    int h;
};
struct tag_KivPoint {
    int x;
    int y;
};

// Colours are 0xAABBGGRR: red in the low byte, so the word in memory reads
// r, g, b, a like an SDL_Color.
constexpr unsigned KivRGBA(unsigned r, unsigned g, unsigned b, unsigned a = 0xFF) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}
constexpr unsigned KivColorR(unsigned c) {
    return c & 0xFF;
}
constexpr unsigned KivColorG(unsigned c) {
    return c >> 8 & 0xFF;
}
constexpr unsigned KivColorB(unsigned c) {
    return c >> 16 & 0xFF;
}
constexpr unsigned KivColorA(unsigned c) {
    return c >> 24 & 0xFF;
}

// Alignment of texts and images in a rectangle; none is left and top.
// Centring wins over right or bottom. A text without a horizontal
// alignment is drawn from the right where the language reads right to left;
// KIV_ALIGN_LEFT keeps it at the left there too.
enum : unsigned {
    KIV_ALIGN_HCENTER = 0x1,
    KIV_ALIGN_RIGHT = 0x2,
    KIV_ALIGN_LEFT = 0x4,
    KIV_ALIGN_VCENTER = 0x10,
    KIV_ALIGN_BOTTOM = 0x20,
};

// State bits of every item (bit indexes of IZanState).
enum : unsigned {
    KIVITEM_STATE_CLOSED = 0,
    KIVITEM_STATE_CREATED = 1,
    KIVITEM_STATE_DISABLED = 2,
    KIVITEM_STATE_SHOWN = 3,
    KIVITEM_STATE_ACTIVE = 4,
    KIVITEM_STATE_SELECTED = 6,
    KIVITEM_STATE_DIRTY = 7,
    KIVITEM_STATE_FOCUSED = 9,
    KIVITEM_STATE_WIDGET = 10,  // left to the widgets
};

// Mouse button masks handed to the item handlers.
enum : unsigned {
    KIV_BUTTON_LEFT = 1,
    KIV_BUTTON_MIDDLE = 2,
    KIV_BUTTON_RIGHT = 4,
};

class IKivControl;
// A widget's callback: a member function of the owner, given the control
// and the user data.
typedef int (CZanObject::*KivEventHandler)(IKivControl* pControl, void* pUserData);
