// Pattern lock.
#include "kivpattern.h"

#include <algorithm>
#include <cstring>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// Class defaults for new patterns: one background colour, one border colour and a line colour for
// each line state. The constructor copies them, so a change reaches only patterns constructed
// after it.
struct tag_KivPATTERN_DEFAULTS {
    unsigned clrBackground;
    unsigned clrBorder;
    unsigned clrLine[KIVPATTERN_LINE_ALL];
};

// Shared by every pattern. The static setters at the end of the file write here without taking any
// render lock.
tag_KivPATTERN_DEFAULTS IKivPattern::s_defaults = {
    0xFF422929,
    0xFF422929,
    {0xFF00FF00, 0xFF0000FF},
};

namespace {

constexpr const char* SOURCE = "src/core/kiv/widgets/keyboard/kivpattern.cpp";
// One character per node index, so node 10 is written as 'a'. The 25 characters cover the largest
// grid Count allows, 5 x 5.
constexpr char NODE_CHARS[] = "0123456789abcdefghijklmno";

// System group 0: image 1 a free node, 2 a joined node, 3 a joined node of
// a wrong pattern (image 0 is not drawn).
enum : unsigned { IMAGE_FREE = 1, IMAGE_JOINED = 2, IMAGE_WRONG = 3 };

// Rows and columns are limited to 2..5, and any other value becomes 3 (1 becomes 3, 7 becomes 3).
// Keeping at least 2 means the divisions by (count - 1) in InitializeNodeCoordinate never divide
// by zero.
unsigned char Count(unsigned n) {
    return static_cast<unsigned char>(n >= 2 && n <= 5 ? n : 3);
}

// An index of KIVPATTERN_LINE_ALL or above is traced with this source file's path and the caller's
// name, and is refused.
bool CheckIndex(unsigned nIndex, const char* pFunc, int nLine) {
    if (nIndex < KIVPATTERN_LINE_ALL) return true;
    ZanPrintf(ZAN_TRACE_FORMAT, SOURCE, pFunc, nLine);
    return false;
}

}  // namespace

// The node count follows from the clamped sizes, for example 3 x 3 gives 9. Only the normal-state
// entries of the background and border tables take the defaults.
IKivPattern::IKivPattern(unsigned nRows, unsigned nColumns)
    : IKivControl(nullptr, 21), m_nRow(Count(nRows)), m_nColumn(Count(nColumns)) {
    m_nNodeCount = static_cast<unsigned char>(m_nRow * m_nColumn);
    m_clrBackground[ZANCONTROL_STATE_NORMAL] = s_defaults.clrBackground;
    m_clrBorder[ZANCONTROL_STATE_NORMAL] = s_defaults.clrBorder;
    std::copy(std::begin(s_defaults.clrLine), std::end(s_defaults.clrLine), m_clrLine);
}

IKivPattern::~IKivPattern() {
    ClearPath();
}

int IKivPattern::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // Read before IKivControl::Create: from that call on the render thread
    // may paint the pattern, and it reads the widths and the node pictures.
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nWidthBorder = param->GetWidthBorder();
        m_nWidthLine = static_cast<unsigned char>(param->GetWidthPatternLine());
    }
    // pParent is non-null here because the prologue refused small values. Images 0 to 3 of the
    // base system group fill m_pImage in index order.
    if (IKivImage* images = pParent->GetImage())
        for (unsigned char i = 0; i < 4; ++i)
            m_pImage[i] = images->GetImageSystem(KIV_IMAGE_GROUP_BASE1, i, 0);
    int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | KIVFLAG_NOMOVE | KIVFLAG_SELECT | 0x2, pRect);
    if (r != ZAN_OK) return r;
    // Node positions need the client rectangle, which exists only once the control is created.
    InitializeNodeCoordinate();
    KivDraw();  // the render thread may have painted before the nodes were placed
    return r;
}

// The outer nodes' circles touch the client edges, and the spare pixels of each division widen the
// first gaps by one. Example: width 101, radius 10, 3 columns gives 81 / 2 = 40 remainder 1, so x
// = 10, 51, 91 from the client's left.
void IKivPattern::InitializeNodeCoordinate() {
    tag_KivRect c;
    GetClientRect(c);
    CKivRenderGuard guard(this);
    if (m_pImage[IMAGE_JOINED]) {
        m_nRadius = static_cast<unsigned char>(std::min(m_pImage[IMAGE_JOINED]->nWidth / 2, 255));
    } else {
        // Without the node pictures: nodes a third of the smaller step wide.
        int step = std::min(c.w / m_nColumn, c.h / m_nRow);
        m_nRadius = static_cast<unsigned char>(std::clamp(step / 6, 1, 255));
    }
    int r = m_nRadius;
    int stepX = (c.w - 2 * r) / (m_nColumn - 1), remX = (c.w - 2 * r) % (m_nColumn - 1);
    int stepY = (c.h - 2 * r) / (m_nRow - 1), remY = (c.h - 2 * r) % (m_nRow - 1);
    int y = c.y + r;
    for (int i = 0; i < m_nRow; ++i) {
        int x = c.x + r;
        for (int j = 0; j < m_nColumn; ++j) {
            m_ptNode[i * m_nColumn + j] = {x, y};
            x += stepX + (j < remX ? 1 : 0);
        }
        y += stepY + (i < remY ? 1 : 0);
    }
}

bool IKivPattern::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    // An unchanged rectangle returns early, skipping both the node recomputation and the redraw.
    if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
    // The base move does not redraw, so nodes are placed before the single redraw below.
    IKivControl::MoveWindow(x, y, w, h, false);
    InitializeNodeCoordinate();
    if (bRedraw) KivDraw();
    return true;
}

tag_KivPoint IKivPattern::GetNode(unsigned nNode) const {
    // An index past the grid yields (0, 0).
    return nNode < m_nNodeCount ? m_ptNode[nNode] : tag_KivPoint{0, 0};
}

bool IKivPattern::IsNodSelected(int nNode) const {
    return std::find(m_nPath, m_nPath + m_nPathLength, nNode) != m_nPath + m_nPathLength;
}

void IKivPattern::ClearPath() {
    CKivRenderGuard guard(this);
    // Volatile writes: the wipe of a path about to be dropped is kept.
    volatile unsigned char* path = m_nPath;
    for (unsigned i = 0; i < KIVPATTERN_MAX_NODES; ++i) path[i] = 0;
    m_nPathLength = 0;
    m_ptCursor = {0, 0};
}

void IKivPattern::Reset() {
    {
        CKivRenderGuard guard(this);
        // Clearing the path and resetting the state share one lock, so the render thread never
        // sees one change without the other.
        ClearPath();
        m_nLineState = KIVPATTERN_LINE_ENTERING;
    }
    KivDraw();
}

bool IKivPattern::OnLButtonDown(unsigned, unsigned, tag_KivPoint& point) {
    SetFocus(true);
    CKivRenderGuard guard(this);
    m_bDragging = true;
    // No node is joined on press; the first node joins on the first move that lands on it.
    m_ptCursor = point;
    ScreenToClient(m_ptCursor.x, m_ptCursor.y);
    return true;
}

bool IKivPattern::OnMouseMove(unsigned, tag_KivPoint& point, tag_KivPoint&) {
    if (!m_bDragging) return true;
    {
        CKivRenderGuard guard(this);
        m_ptCursor = point;
        ScreenToClient(m_ptCursor.x, m_ptCursor.y);
        int found = -1;
        // The first unjoined node whose circle holds the cursor, in node order.
        for (int n = 0; n < m_nNodeCount && found < 0; ++n)
            if (!IsNodSelected(n) && IKivDC::PointInCircle(&m_ptCursor, &m_ptNode[n], m_nRadius))
                found = n;
        if (found >= 0) {
            if (m_nPathLength > 0) {
                // Nodes the straight line passes over join first, in node order.
                const tag_KivPoint& from = m_ptNode[m_nPath[m_nPathLength - 1]];
                // Example: on a 3 x 3 grid, a drag from node 0 to node 2 crosses node 1, so the
                // path becomes 0, 1, 2. A node is never joined twice, so the path stays within the
                // grid's node count.
                for (int n = 0; n < m_nNodeCount; ++n)
                    if (n != found && !IsNodSelected(n) &&
                        IKivDC::LineCutCircle(&from, &m_ptNode[found], &m_ptNode[n], m_nRadius))
                        m_nPath[m_nPathLength++] = static_cast<unsigned char>(n);
            }
            m_nPath[m_nPathLength++] = static_cast<unsigned char>(found);
        }
    }
    KivDraw();  // the line follows the pointer
    return true;
}

bool IKivPattern::OnLButtonUp(unsigned, unsigned, tag_KivPoint&) {
    if (!m_bDragging) return true;
    m_bDragging = false;
    // Focus taken by OnLButtonDown is given up on release.
    GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    if (m_nPathLength == 0) return true;
    CZanString text;
    // Room for every node at once, so the text never moves to a new buffer
    // and leaves a copy behind.
    text.AllocBuffer(KIVPATTERN_MAX_NODES);
    // Example: path 0, 4, 8 gives the text "048".
    for (unsigned i = 0; i < m_nPathLength; ++i) text.AppendChar(NODE_CHARS[m_nPath[i]]);
    // m_bDragging is already false, so this redraw shows the final path without the segment to the
    // cursor.
    KivDraw();
    int answer = OnEvent(m_fnPatternChanged, text.GetBuffer());
    std::memset(text.GetBuffer(), 0, text.GetCapacity());
    text.Empty();
    // A negative answer keeps the path on screen drawn as wrong until Reset. Any other answer
    // clears it.
    if (answer < 0) {
        CKivRenderGuard guard(this);
        m_nLineState = KIVPATTERN_LINE_WRONG;
    } else {
        ClearPath();
    }
    KivDraw();
    return true;
}

void IKivPattern::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    pDC->SetDrawColor(m_clrBackground[ZANCONTROL_STATE_NORMAL]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(m_clrBorder[ZANCONTROL_STATE_NORMAL]);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    for (unsigned char n = 0; n < m_nNodeCount; ++n) DrawNod(pDC, n);
    DrawLine(pDC);
}

void IKivPattern::DrawNod(IKivDC* pDC, unsigned char nNode) {
    unsigned which = IMAGE_FREE;
    if (IsNodSelected(nNode)) {
        // States past WRONG hide the joined nodes; free nodes are still drawn.
        if (m_nLineState > KIVPATTERN_LINE_WRONG) return;
        which = m_nLineState == KIVPATTERN_LINE_WRONG ? IMAGE_WRONG : IMAGE_JOINED;
    }
    const tag_KivPoint& p = m_ptNode[nNode];
    if (tag_Kiv_IMAGE* image = m_pImage[which]) {
        tag_KivRect r{p.x - image->nWidth / 2, p.y - image->nHeight / 2, image->nWidth,
                      image->nHeight};
        pDC->DrawImage(&r, image, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
        return;
    }
    // Without the picture: a square, in the line colour once joined.
    pDC->SetDrawColor(which == IMAGE_FREE ? m_clrBorder[ZANCONTROL_STATE_NORMAL] ^ 0x00FFFFFF
                                          : m_clrLine[m_nLineState]);
    pDC->FillSquare(p.x, p.y, 2 * m_nRadius);
}

void IKivPattern::DrawLine(IKivDC* pDC) {
    if (m_nPathLength == 0) return;
    // One extra point for the segment out to the cursor while dragging.
    tag_KivPoint points[KIVPATTERN_MAX_NODES + 1];
    int count = 0;
    for (unsigned i = 0; i < m_nPathLength; ++i) points[count++] = m_ptNode[m_nPath[i]];
    if (m_bDragging) points[count++] = m_ptCursor;
    // States past WRONG draw with the WRONG colour.
    pDC->SetDrawColor(m_clrLine[std::min<unsigned>(m_nLineState, KIVPATTERN_LINE_WRONG)]);
    pDC->DrawLinesEx(points, count, m_nWidthLine, 3);
}

// A bad index returns 0. Otherwise the colour is returned whether or not it changed, and a redraw
// happens only on a change.
unsigned IKivPattern::SetColorLine(unsigned nIndex, unsigned nColor, bool bRedraw) {
    if (!CheckIndex(nIndex, "IKivPattern::SetColorLine", __LINE__)) return 0;
    if (m_clrLine[nIndex] != nColor) {
        {
            CKivRenderGuard guard(this);
            m_clrLine[nIndex] = nColor;
        }
        if (bRedraw) KivDraw();
    }
    return nColor;
}

unsigned IKivPattern::GetColorLine(unsigned nIndex) const {
    return CheckIndex(nIndex, "IKivPattern::GetColorLine", __LINE__) ? m_clrLine[nIndex] : 0;
}

unsigned char IKivPattern::SetWidthLine(unsigned char nWidth, bool bRedraw) {
    if (m_nWidthLine != nWidth) {
        {
            CKivRenderGuard guard(this);
            m_nWidthLine = nWidth;
        }
        if (bRedraw) KivDraw();
    }
    return nWidth;
}

// Affects only patterns constructed afterwards; existing ones keep their copied colours.
void IKivPattern::SetDefaultColorBackground(unsigned nColor) {
    s_defaults.clrBackground = nColor;
}

void IKivPattern::SetDefaultColorBorder(unsigned nColor) {
    s_defaults.clrBorder = nColor;
}

void IKivPattern::SetDefaultColorLine(unsigned nIndex, unsigned nColor) {
    if (CheckIndex(nIndex, "IKivPattern::SetDefaultColorLine", __LINE__))
        s_defaults.clrLine[nIndex] = nColor;
}
