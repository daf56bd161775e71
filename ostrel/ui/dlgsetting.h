// The settings page: a window over the disabled main window with a tree of
// four sub-pages on its left (language, device-list columns, periodic
// search, about). OK applies the sub-page on display only, and only a
// changed value, by sending WM_LANGUAGE_CHANGED, WM_COLUMNS_CHANGED or
// WM_SEARCH_PARAM_CHANGED on the message bus; Cancel and the close button
// change nothing. The decisions live in CSettingModel (settingmodel.h).
// It hears WM_LANGUAGE_CHANGED as OSTREL_PAGE_SETTING and hands it on to
// its sub-pages.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <array>
#include <functional>
#include <memory>

#include "settingmodel.h"

class CWindowDrag;
class CxSkinButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;

// What every sub-page does: show its texts, and refill its controls from
// its committed values whenever it is shown.
class CSettingSubPage : public wxPanel {
public:
    CSettingSubPage(wxWindow* page, CSettingModel& model);
    ~CSettingSubPage() override;
    virtual void ApplyTexts() = 0;
    virtual void Refill() = 0;

protected:
    wxStaticText* MakeStatic(int id, const wxRect& rect, long style = 0);
    CSettingModel& m_model;
};

class CDlgSetLanguage : public CSettingSubPage {
public:
    enum : int { IDC_LABEL = 1177, IDC_LIST = 1042 };
    CDlgSetLanguage(wxWindow* page, CSettingModel& model);
    void ApplyTexts() override;
    void Refill() override;
    // The item OK reads; nothing when none is selected.
    std::optional<size_t> Choice() const;

private:
    wxChoice* m_list = nullptr;
    bool m_bFilled = false;
};

class CDlgSetDevInfo : public CSettingSubPage {
public:
    CDlgSetDevInfo(wxWindow* page, CSettingModel& model);
    void ApplyTexts() override;
    void Refill() override;
    // The sum of the ticked boxes' values.
    uint32_t Ticked() const;

private:
    std::array<wxCheckBox*, 13> m_boxes{};
};

class CDlgSetAbout : public CSettingSubPage {
public:
    enum : int {
        IDC_NAME = 1248,
        IDC_VERSION_LABEL = 1244,
        IDC_VERSION = 1246,
        IDC_RELEASE_LABEL = 1245,
        IDC_RELEASE = 1247,
    };
    CDlgSetAbout(wxWindow* page, CSettingModel& model);
    void ApplyTexts() override;
    void Refill() override {}
};

class CDlgSetSearchParam : public CSettingSubPage {
public:
    enum : int {
        IDC_SWITCH_LABEL = 1187,
        IDC_SWITCH = 1186,
        IDC_PERIOD_LABEL = 1188,
        IDC_PERIOD = 1099,
        IDC_UNIT = 1191,
    };
    CDlgSetSearchParam(wxWindow* page, CSettingModel& model);
    void ApplyTexts() override;
    void Refill() override;
    bool Ticked() const;
    std::optional<size_t> Choice() const;

private:
    void ApplyEnableRule();
    wxCheckBox* m_switch = nullptr;
    wxChoice* m_period = nullptr;
};

class CDlgSetting : public wxDialog {
public:
    enum : int {
        IDC_LOGO = 1148,
        IDC_CAPTION = 1127,
        IDC_CLOSE = 1113,
        IDC_TREE = 1087,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    // A hidden page over main, with the main window's settings as they are
    // now, its page logo (may be invalid) and its band colours.
    CDlgSetting(wxWindow* main, const tag_SettingValues& values, const wxBitmap& logo,
                unsigned bandColour, unsigned bandText);
    ~CDlgSetting() override;

    // Disables the main window, centres the page over it and shows it.
    void Open();
    // Told after every way of closing (the main menu clears its mark).
    void SetOnClosed(std::function<void()> fn) { m_fnClosed = std::move(fn); }

    void ApplyTexts();
    // Shows a sub-page as a tree selection does.
    void ShowSubPage(SettingSubPage page);
    SettingSubPage ShownSubPage() const { return m_nShown; }
    CSettingSubPage* SubPage(SettingSubPage page) const;
    const CSettingModel& Model() const { return m_model; }

    void OnOk();
    void OnCancel();

private:
    void CloseSteps();
    void OnPaint(wxPaintEvent& e);

    CSettingModel m_model;
    unsigned m_clrBand, m_clrBandText;
    SettingSubPage m_nShown = SUBPAGE_LANGUAGE;
    CDlgSetLanguage* m_pageLanguage = nullptr;
    CDlgSetDevInfo* m_pageColumns = nullptr;
    CDlgSetAbout* m_pageAbout = nullptr;
    CDlgSetSearchParam* m_pageSearch = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    wxTreeItemId m_root;
    std::array<wxTreeItemId, 4> m_items;
    wxStaticText* m_caption = nullptr;
    CxSkinButton* m_btnOk = nullptr;
    CxSkinButton* m_btnCancel = nullptr;
    std::unique_ptr<CWindowDrag> m_drag;
    std::function<void()> m_fnClosed;
};
