// Texts that fit their controls in every language: the width a text needs
// in a control's own font, label columns as wide as their widest label, and
// the last resort where a control cannot grow: the text shortened with an
// ellipsis and the whole text in the control's tool tip.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <initializer_list>

class CxSkinButton;

// The widest line of text in the window's font, in pixels.
int TextWidth(const wxWindow* window, const wxString& text);

// The widest a text with figures can be in the window's font: every digit
// counted as the font's widest, so a number of as many digits fits in it.
int FigureWidth(const wxWindow* window, const wxString& text);

// The text broken into lines no wider than width pixels of the window's
// font: at blanks, and between characters inside a word that alone is
// wider (text written without blanks, as Chinese or Japanese is). Each line
// is measured whole, as it is drawn. Line breaks in the text stay.
wxString WrapToWidth(const wxWindow* window, const wxString& text, int width);

// The widest of the texts (each measured in its own window's font), at
// least least.
int WidestText(std::initializer_list<const wxWindow*> windows, int least = 0);

// A column of labels left of a column of boxes in a dialog of fixed width:
// the labels at labelX, labelW wide, the boxes gap pixels after them. A
// label wider than labelW widens the column to the left (down to the left
// margin), the boxes keep their place as far as they can; what still does
// not fit is shortened (SetLabelFitted). Set the labels' whole texts first.
void PlaceLabelColumn(std::initializer_list<wxWindow*> labels,
                      std::initializer_list<wxWindow*> boxes, int labelX, int labelW, int gap,
                      int margin);

// Sets a static's label, shortened to its width with the whole text as its
// tool tip when it does not fit; a text that fits has no tool tip.
void SetLabelFitted(wxWindow* label, const wxString& text);
// The same for a check box or radio button, whose mark takes part of the
// width.
void SetCheckLabelFitted(wxWindow* box, const wxString& text);
// The same for a skinned button's caption.
void SetButtonTextFitted(CxSkinButton* button, const wxString& text);

// The width a skinned button needs for its caption, at least least.
int ButtonWidthFor(const CxSkinButton* button, const wxString& text, int least);
