// Key sets and the grid of the keyboard's pages.
//
// A page is a grid of five rows; the letter and symbol pages have ten
// columns, the number page four. Widths and heights that do not divide
// evenly give their remainder pixels to the first columns or rows, one each.
// Letter rows are spread over spans of the grid: row 2 is set in by half a
// key on each side, row 3 runs from the second to the end of the eighth
// column, between Shift and Backspace.
#include <algorithm>

#include "kivkeyboardpage.h"

namespace {

// Letters per visual row 0-3 and whether row 0 holds the digits.
struct tag_LetterRows {
    bool bDigits;
    int nRow[4];
};
constexpr tag_LetterRows LETTER_ROWS[3] = {
    {true, {0, 10, 9, 7}},
    {false, {0, 10, 9, 7}},
    {true, {0, 12, 11, 9}},
};

// Labels in key order (row 1 from the left, then rows 2 and 3); the shifted
// label of key i is entry i of the second table. The Cyrillic labels are
// UTF-8, which the captions' conversion reads in any locale.
const char* const LATIN[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d",
                             "f", "g", "h", "j", "k", "l", "z", "x", "c", "v", "b", "n", "m"};
const char* const LATIN_SHIFTED[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O",
                                     "P", "A", "S", "D", "F", "G", "H", "J", "K",
                                     "L", "Z", "X", "C", "V", "B", "N", "M"};
const char* const CYRILLIC[] = {"й", "ц", "у", "к", "е", "н", "г", "ш", "щ", "з", "х",
                                "ъ", "ф", "ы", "в", "а", "п", "р", "о", "л", "д", "ж",
                                "э", "я", "ч", "с", "м", "и", "т", "ь", "б", "ю"};
const char* const CYRILLIC_SHIFTED[] = {"Й", "Ц", "У", "К", "Е", "Н", "Г", "Ш", "Щ", "З", "Х",
                                        "Ъ", "Ф", "Ы", "В", "А", "П", "Р", "О", "Л", "Д", "Ж",
                                        "Э", "Я", "Ч", "С", "М", "И", "Т", "Ь", "Б", "Ю"};

const char* const SYMBOLS[KIVKEYBOARD_KEY_SPACE + 1] = {
    ".",  "-", "_",  ":", "/", "@", ",",   "?",    "!",    "'",   ";", "(", ")",
    "$",  "&", "\"", "[", "]", "{", "}",   "#",    "%",    "^",   "*", "+", "=",
    "\\", "|", "~",  "<", ">", "`", "...", "www.", ".com", ".cn", ""};
// The symbol page's last row-3 key by default keyboard type 2, 3 and 4.
const char* const SUFFIX[3] = {".net", ".cn", ".ru"};

// One axis of a grid: n cells of size (total - (n - 1) gap) / n, the first
// `rem` cells a pixel larger.
struct tag_Axis {
    int nSize, nRem, nGap;
    int Start(int i) const { return i * (nSize + nGap) + std::min(i, nRem); }
    int Length(int i) const { return nSize + (i < nRem ? 1 : 0); }
    int End(int i) const { return Start(i) + Length(i); }
};
tag_Axis Divide(int total, int n, int gap) {
    int size = (total - (n - 1) * gap) / n;
    return {size, total - n * size - (n - 1) * gap, gap};
}

class CLayoutBuilder {
public:
    CLayoutBuilder(int cw, int ch, int gx, int gy, int columns)
        : m_cw(cw), m_gx(gx), m_cols(Divide(cw, columns, gx)), m_rows(Divide(ch, 5, gy)) {}

    void Add(unsigned char kind, int index, int x, int w, int row) {
        m_out.push_back({kind, index, {x, m_rows.Start(row), w, m_rows.Length(row)}});
    }
    void Cell(unsigned char kind, int index, int column, int row) {
        Add(kind, index, m_cols.Start(column), m_cols.Length(column), row);
    }
    // n keys spread over [a, b) of a row, the first ones a pixel wider.
    void Spread(unsigned char kind, int first, int n, int a, int b, int row) {
        tag_Axis keys = Divide(b - a, n, m_gx);
        for (int i = 0; i < n; ++i) Add(kind, first + i, a + keys.Start(i), keys.Length(i), row);
    }
    // Left and right ends of rows 2 and 3 of the ten-column pages.
    int Row2Left() const { return (m_cols.nSize + m_gx + (m_cols.nRem > 0 ? 1 : 0)) / 2; }
    int Row2Right() const { return m_cw - (m_cols.nSize + m_gx) / 2; }
    int Row3Left() const { return m_cols.Start(1); }
    int Row3Right() const { return m_cols.End(7); }

    // Shift's place (column 0) and Backspace from the end of row 3 to the edge.
    void Row3Sides(unsigned char kind, int leftKey) {
        Cell(kind, leftKey, 0, 3);
        int x = Row3Right() + m_gx;
        Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_BACKSPACE, x, m_cw - x, 3);
    }
    // Row 4 of the ten-column pages: the page key, the switch key, space,
    // the two caret keys and close; the space key is the page's own kind.
    void Row4(int switchKey, unsigned char spaceKind) {
        const tag_Axis& c = m_cols;
        int gx = m_gx, kw = c.nSize, rw = c.nRem;
        int a = 2 * gx + (rw > 2 ? 5 * (kw + 1) / 2 : 5 * kw / 2 + rw);
        int b = 5 * gx + (rw > 5 ? 11 * (kw + 1) / 2 : 11 * kw / 2 + rw);
        int d = 7 * gx + (rw > 8 ? 8 * kw + 8 : 8 * kw + rw);
        int x = 0, w = (a - gx) / 2;
        Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_NUMBER, x, w, 4);
        x += w + gx;
        Add(KIVKEY_FUNCTION, switchKey, x, a - x, 4);
        x = a + gx;
        Add(spaceKind, KIVKEYBOARD_KEY_SPACE, x, b - x, 4);
        x = b + gx;
        w = (d - gx - x) / 2;
        Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LEFT, x, w, 4);
        x += w + gx;
        Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_RIGHT, x, d - x, 4);
        x = d + gx;
        Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_CLOSE, x, m_cw - x, 4);
    }

    int m_cw, m_gx;
    tag_Axis m_cols, m_rows;
    std::vector<tag_KivKEYSLOT> m_out;
};

void LayoutLetters(CLayoutBuilder& k, unsigned layout) {
    const tag_LetterRows& rows = LETTER_ROWS[layout - KIVKEYBOARD_LAYOUT_LATIN];
    if (rows.bDigits)
        for (int c = 0; c < 10; ++c) k.Cell(KIVKEY_DIGIT, (c + 1) % 10, c, 0);
    int first = 0;
    k.Spread(KIVKEY_LETTER, first, rows.nRow[1], 0, k.m_cw, 1);
    first += rows.nRow[1];
    k.Spread(KIVKEY_LETTER, first, rows.nRow[2], k.Row2Left(), k.Row2Right(), 2);
    first += rows.nRow[2];
    k.Spread(KIVKEY_LETTER, first, rows.nRow[3], k.Row3Left(), k.Row3Right(), 3);
    k.Row3Sides(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_SHIFT);
    k.Row4(layout == KIVKEYBOARD_LAYOUT_LATIN ? KIVKEYBOARD_FUNC_LETTER2 : KIVKEYBOARD_FUNC_LETTER,
           KIVKEY_SPACE);
}

void LayoutSymbols(CLayoutBuilder& k) {
    k.Spread(KIVKEY_SYMBOL, 0, 10, 0, k.m_cw, 0);
    k.Spread(KIVKEY_SYMBOL, 10, 10, 0, k.m_cw, 1);
    k.Spread(KIVKEY_SYMBOL, 20, 9, k.Row2Left(), k.Row2Right(), 2);
    k.Spread(KIVKEY_SYMBOL, 29, 7, k.Row3Left(), k.Row3Right(), 3);
    k.Row3Sides(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LETTER);
    k.Row4(KIVKEYBOARD_FUNC_LETTER2, KIVKEY_SYMBOL);
}

void LayoutNumbers(CLayoutBuilder& k) {
    const tag_Axis& c = k.m_cols;
    for (int d = 1; d <= 9; ++d) k.Cell(KIVKEY_DIGIT, d, (d - 1) % 3, (d - 1) / 3);
    // Column 3 of rows 0-2 holds two symbol keys side by side.
    int x3 = c.Start(3), gx = k.m_gx;
    int left = (k.m_cw - x3 - gx) / 2, right = x3 + left + gx;
    for (int r = 0; r < 3; ++r) {
        k.Add(KIVKEY_SYMBOL, r, x3, left, r);
        k.Add(KIVKEY_SYMBOL, 3 + r, right, k.m_cw - right, r);
    }
    k.Cell(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LETTER2, 0, 3);
    k.Cell(KIVKEY_DIGIT, 0, 1, 3);
    k.Cell(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_SYMBOL, 2, 3);
    k.Cell(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_BACKSPACE, 3, 3);
    k.Cell(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LETTER, 0, 4);
    k.Cell(KIVKEY_SYMBOL, KIVKEYBOARD_KEY_SPACE, 1, 4);
    int w = (c.Length(2) - gx) / 2;
    k.Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LEFT, c.Start(2), w, 4);
    int x = c.Start(2) + w + gx;
    k.Add(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_RIGHT, x, c.End(2) - x, 4);
    k.Cell(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_CLOSE, 3, 4);
}

}  // namespace

std::vector<tag_KivKEYSLOT> KivKeyboardLayout(unsigned nLayout, int cw, int ch, int gx, int gy) {
    if (nLayout > KIVKEYBOARD_LAYOUT_CYRILLIC) return {};
    CLayoutBuilder k(cw, ch, gx, gy, nLayout == KIVKEYBOARD_LAYOUT_NUMBER ? 4 : 10);
    if (nLayout == KIVKEYBOARD_LAYOUT_NUMBER)
        LayoutNumbers(k);
    else if (nLayout == KIVKEYBOARD_LAYOUT_SYMBOL)
        LayoutSymbols(k);
    else
        LayoutLetters(k, nLayout);
    return std::move(k.m_out);
}

const char* KivKeyboardLetter(unsigned nLayout, unsigned nIndex, bool bShifted) {
    if (nLayout == KIVKEYBOARD_LAYOUT_LATIN || nLayout == KIVKEYBOARD_LAYOUT_LATIN_NODIGIT) {
        if (nIndex >= std::size(LATIN)) return nullptr;
        return bShifted ? LATIN_SHIFTED[nIndex] : LATIN[nIndex];
    }
    if (nLayout == KIVKEYBOARD_LAYOUT_CYRILLIC) {
        if (nIndex >= std::size(CYRILLIC)) return nullptr;
        return bShifted ? CYRILLIC_SHIFTED[nIndex] : CYRILLIC[nIndex];
    }
    return nullptr;
}

const char* KivKeyboardSymbol(int nID) {
    if (nID < 0 || nID > KIVKEYBOARD_KEY_SPACE) return "";
    if (nID == 35) return SUFFIX[IKivKeyboard::GetDefaultKeyboardType() - 2];
    return SYMBOLS[nID];
}
