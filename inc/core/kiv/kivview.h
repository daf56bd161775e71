// The plain container control, always placed inside another item.
#pragma once

#include "kivcontrol.h"

class KIV_EXPORT IKivView : public IKivControl {
public:
    explicit IKivView(const char* pName);
    ~IKivView() override;

    // -1 for a display index, -10 for the page style; a view never takes the
    // focus and can be selected.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int KivDraw() override { return IKivControl::KivDraw(); }
    int KivDraw(CZanFrame*) override { return ZAN_ERR_RANGE; }
    // Makes the view its screen's active item.
    void Active();

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);

protected:
    static tag_KivCONTROL_DEFAULTS s_defaults;
};
