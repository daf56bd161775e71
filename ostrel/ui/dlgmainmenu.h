// The main menu: the column of icon buttons left of the content area. It
// swaps the page shown (device list, batch operations, capacity
// calculator), marks the current entry, and opens the settings page over
// the disabled main window. Where it sits, which entry is marked and what a
// switch does come from mainmenu.h. It hears WM_LANGUAGE_CHANGED and
// WM_RELAYOUT on the message bus as OSTREL_PAGE_MENU.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/panel.h>

#include "mainmenu.h"
#include "ostrelhost.h"

class CxSkinButton;

class CDlgMainMenu : public wxPanel {
public:
    // A child of the main window, which is its host.
    CDlgMainMenu(wxWindow* parent, IOstrelHost& host);
    ~CDlgMainMenu() override;

    void ApplyTexts();
    // Fits the menu to the main window's client area again.
    void Relayout();
    // Shows the entries whose pages the main window can build.
    void UpdateEntries();

    // The page entries and the settings entry, as a click runs them.
    void SelectPage(OstrelPage page);
    void OpenSettings();
    // The settings page closed: its entry loses the mark.
    void ClearSettingsMark();

    CxSkinButton* Entry(int id) const;

private:
    void MarkPages(OstrelPage selected);

    IOstrelHost& m_host;
};
