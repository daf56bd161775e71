// The pattern lock: a grid of 2-5 x 2-5 nodes joined by dragging the
// pointer across them. At the release the path is handed to the handler as
// text, one character of "0123456789abcdefghijklmno" per node; a negative
// answer shows the pattern as wrong until Reset.
#pragma once

#include "kivcontrol.h"

struct tag_Kiv_IMAGE;
struct tag_KivPATTERN_DEFAULTS;

// Line colours by state.
enum : unsigned {
    KIVPATTERN_LINE_ENTERING = 0,  // also a right pattern
    KIVPATTERN_LINE_WRONG = 1,
    KIVPATTERN_LINE_ALL = 2,
};

constexpr unsigned KIVPATTERN_MAX_NODES = 25;

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. The path, the pointer and the line state are
// changed under the screen's render lock.
//
// The path is a secret: once the handler accepts it (answers 0 or more) it
// leaves the screen, and the path and the text handed out are wiped. A
// rejected path stays on screen, drawn as wrong, until Reset; a drag
// without Reset goes on from the path there is.
class KIV_EXPORT IKivPattern : public IKivControl {
public:
    // Rows and columns outside 2-5 become 3.
    IKivPattern(unsigned nRows, unsigned nColumns);
    IKivPattern(const IKivPattern&) = delete;
    IKivPattern& operator=(const IKivPattern&) = delete;
    ~IKivPattern() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    using IKivControl::MoveWindow;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;

    // Clears the path and the wrong look.
    void Reset();
    // The handler gets the path's text (const char*, valid for the call);
    // a negative result marks the pattern wrong.
    void SetPatternChanged(KivEventHandler pHandler) { m_fnPatternChanged = pHandler; }
    unsigned SetColorLine(unsigned nIndex, unsigned nColor, bool bRedraw);
    unsigned GetColorLine(unsigned nIndex) const;
    unsigned char SetWidthLine(unsigned char nWidth, bool bRedraw);
    unsigned char GetWidthLine() const { return m_nWidthLine; }

    unsigned GetRows() const { return m_nRow; }
    unsigned GetColumns() const { return m_nColumn; }
    unsigned GetRadius() const { return m_nRadius; }
    // Node centres in control coordinates, row by row.
    tag_KivPoint GetNode(unsigned nNode) const;
    unsigned GetPathLength() const { return m_nPathLength; }
    unsigned GetLineState() const { return m_nLineState; }

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);
    static void SetDefaultColorLine(unsigned nIndex, unsigned nColor);

protected:
    void InitializeNodeCoordinate();
    bool IsNodSelected(int nNode) const;
    void DrawNod(IKivDC* pDC, unsigned char nNode);
    void DrawLine(IKivDC* pDC);
    // Empties the path and wipes what it held.
    void ClearPath();

    static tag_KivPATTERN_DEFAULTS s_defaults;

    unsigned char m_nRow;
    unsigned char m_nColumn;
    unsigned char m_nNodeCount;
    unsigned char m_nRadius = 0;
    tag_KivPoint m_ptNode[KIVPATTERN_MAX_NODES] = {};
    unsigned char m_nPath[KIVPATTERN_MAX_NODES] = {};
    unsigned char m_nPathLength = 0;
    unsigned char m_nLineState = KIVPATTERN_LINE_ENTERING;
    unsigned char m_nWidthLine = 2;
    tag_Kiv_IMAGE* m_pImage[4] = {};
    bool m_bDragging = false;
    tag_KivPoint m_ptCursor{0, 0};
    KivEventHandler m_fnPatternChanged = nullptr;
    unsigned m_clrLine[KIVPATTERN_LINE_ALL];
};
