#include "textfit.h"

#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "skinlook.h"
#include "xskinbutton.h"

namespace {

// The text to show in width pixels of window's font: the text itself, or
// its start and an ellipsis; the tool tip names the whole text when it was
// shortened.
wxString Shortened(wxWindow* window, const wxString& text, int width, bool ownTip = true) {
    wxString shown = text;
    if (TextWidth(window, text) > width) {
        wxClientDC dc(window);
        dc.SetFont(window->GetFont());
        shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(0, width));
    }
    if (shown != text) {
        window->SetToolTip(text);
    } else if (ownTip && window->GetToolTip() != nullptr) {
        window->UnsetToolTip();
    }
    return shown;
}

// The room a check box's mark and its gap take (the toolkit's own sizes).
int CheckMarkWidth(wxWindow* box) {
    const wxString label = box->GetLabel();
    const int best = box->GetBestSize().x;
    return std::max(0, best - TextWidth(box, label));
}

}  // namespace

int TextWidth(const wxWindow* window, const wxString& text) {
    int widest = 0;
    wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens()) {
        widest = std::max(widest, window->GetTextExtent(lines.GetNextToken()).x);
    }
    return widest;
}

int FigureWidth(const wxWindow* window, const wxString& text) {
    wxChar widest = '0';
    int most = 0;
    for (wxChar digit = '0'; digit <= '9'; ++digit) {
        const int w = window->GetTextExtent(wxString(digit)).x;
        if (w > most) {
            most = w;
            widest = digit;
        }
    }
    wxString sample = text;
    for (wxString::iterator it = sample.begin(); it != sample.end(); ++it) {
        if (*it >= '0' && *it <= '9') *it = widest;
    }
    return TextWidth(window, sample);
}

wxString WrapToWidth(const wxWindow* window, const wxString& text, int width) {
    const auto fits = [window, width](const wxString& line) {
        return window->GetTextExtent(line).x <= width;
    };
    wxArrayString lines;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            const wxString joined = line.empty() ? word : line + ' ' + word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
            // A word wider than the line goes on character by character; a
            // mark that adds no width stays with its letter.
            for (const wxUniChar c : word) {
                if (!line.empty() && !fits(line + c)) {
                    lines.push_back(line);
                    line.clear();
                }
                line += c;
            }
        }
        lines.push_back(line);
    }
    return wxJoin(lines, '\n', '\0');
}

int WidestText(std::initializer_list<const wxWindow*> windows, int least) {
    int widest = least;
    for (const wxWindow* w : windows) {
        if (w != nullptr) widest = std::max(widest, TextWidth(w, w->GetLabel()));
    }
    return widest;
}

void PlaceLabelColumn(std::initializer_list<wxWindow*> labels,
                      std::initializer_list<wxWindow*> boxes, int labelX, int labelW, int gap,
                      int margin) {
    std::vector<wxString> texts;
    int widest = labelW;
    for (wxWindow* label : labels) {
        const wxString text = label->GetLabel();
        texts.push_back(text);
        widest = std::max(widest, TextWidth(label, text) + 4);
    }
    const int left = std::max(margin, labelX - (widest - labelW));
    // The boxes move right as far as the widest of them stays inside.
    int limit = INT_MAX;
    for (wxWindow* box : boxes) {
        limit = std::min(limit, box->GetParent()->GetClientSize().x - margin - box->GetSize().x);
    }
    const int boxX = std::max(labelX + labelW + gap, std::min(limit, left + widest + gap));
    size_t i = 0;
    for (wxWindow* label : labels) {
        label->SetSize(left, -1, boxX - gap - left, -1);
        SetLabelFitted(label, texts[i++]);
    }
    for (wxWindow* box : boxes) box->Move(boxX, box->GetPosition().y);
}

void SetLabelFitted(wxWindow* label, const wxString& text) {
    label->SetLabel(Shortened(label, text, label->GetClientSize().x));
}

void SetCheckLabelFitted(wxWindow* box, const wxString& text) {
    box->SetLabel(text);
    const int room = box->GetSize().x - CheckMarkWidth(box);
    box->SetLabel(Shortened(box, text, room));
}

void SetButtonTextFitted(CxSkinButton* button, const wxString& text) {
    const wxSize size = button->GetClientSize();
    const int room = ButtonTextRect(size.x, size.y).Width();
    // A button keeps the tool tip its page gave it when the caption fits.
    const wxString shown = Shortened(button, text, room, false);
    button->SetText(shown);
    if (shown != text) button->SetToolTipText(text);
}

int ButtonWidthFor(const CxSkinButton* button, const wxString& text, int least) {
    // The caption's room is the button less 2 pixels each side; a little
    // more keeps it off the skin's rounded ends.
    return std::max(least, TextWidth(button, text) + 16);
}
