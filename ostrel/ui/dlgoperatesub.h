// The five sub-dialogs of the batch page, each a white child panel in the
// page's sub-dialog area: password, ports, configuration import and default
// settings, firmware upgrade, reboot. Their checks live in batchforms.h;
// they send their operation to the page (OSTREL_PAGE_OPERATE) with the
// addresses of their own members, valid for the time of the send.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/panel.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "batchforms.h"
#include "batchrun.h"

class CxSkinButton;
class wxStaticText;
class wxTextCtrl;

// What every sub-dialog shares: the page's model, the white body in the
// page's sub-dialog area (place), the text buttons.
class CDlgOperateSub : public wxPanel {
public:
    CDlgOperateSub(wxWindow* page, COperateModel& model, const wxRect& place, int id);
    virtual void ApplyTexts() = 0;
    // Moves into the page's sub-dialog area and fits the form to its width.
    void Place(const wxRect& place);

protected:
    wxStaticText* MakeLabel(int id, const wxRect& place);
    wxTextCtrl* MakeBox(int id, const wxRect& place, long style);
    CxSkinButton* MakeButton(int id, const wxRect& place);
    // Sets a text button's caption and tool tip; the button grows to fit
    // the caption within the panel.
    void SetButtonText(CxSkinButton* button, const char* key);
    // Widens the column of labels (at x, least pixels at the least) to its
    // widest label and moves the controls right of it along.
    void FitLabelColumn(std::initializer_list<wxStaticText*> labels, int least);
    // Narrows a box (never wider than it was made) so that it, and the
    // button after it on its row (null: none), end within the panel.
    void FitBox(wxTextCtrl* box, wxWindow* after = nullptr);
    // Shows the box of a step; true when the operation may be sent.
    static bool ShowStep(const tag_FormStep& step);

    COperateModel& m_model;
};

class CDlgModifyPassword : public CDlgOperateSub {
public:
    CDlgModifyPassword(wxWindow* page, COperateModel& model, const wxRect& place);
    ~CDlgModifyPassword() override;
    void ApplyTexts() override;
    enum : int {
        IDC_OLD = 1091,
        IDC_NEW = 1089,
        IDC_CONFIRM = 1090,
        IDC_APPLY = 1103,
    };

private:
    void OnBoxChanged(wxTextCtrl* box);
    void OnApply();
    void EmptyBoxes();

    wxTextCtrl* m_boxes[3] = {};  // old, new, confirmation
    CxSkinButton* m_btnApply = nullptr;
    wxStaticText* m_labels[3] = {};
    std::string m_strOld, m_strNew, m_strConfirm;
};

class CDlgModifyPort : public CDlgOperateSub {
public:
    CDlgModifyPort(wxWindow* page, COperateModel& model, const wxRect& place,
                   const std::string& configIni);
    void ApplyTexts() override;
    enum : int {
        IDC_HTTP = 1164,
        IDC_TCP = 1154,
        IDC_RTSP = 1019,
        IDC_APPLY = 1103,
    };

private:
    void ShowDefaults();
    void OnApply();

    tag_DefaultPorts m_defaults;
    PortSettings m_ports;
    wxTextCtrl* m_boxes[3] = {};  // HTTP/ONVIF, TCP, RTSP
    wxStaticText* m_labels[3] = {};
    CxSkinButton* m_btnApply = nullptr;
};

class CDlgConfiguration : public CDlgOperateSub {
public:
    CDlgConfiguration(wxWindow* page, COperateModel& model, const wxRect& place);
    void ApplyTexts() override;
    const std::string& ImportPath() const { return m_strPath; }
    // The path as the browse button leaves it (tests choose without a
    // file dialog).
    void SetPath(const std::string& path);
    enum : int {
        IDC_DEFAULT = 1037,
        IDC_SEPARATOR = 1114,
        IDC_LABEL = 1176,
        IDC_PATH = 1164,
        IDC_BROWSE = 1172,
        IDC_IMPORT = 1175,
    };

private:
    void OnBrowse();
    void OnImport();
    void OnDefault();

    std::string m_strPath;
    wxStaticText* m_label = nullptr;
    wxTextCtrl* m_path = nullptr;
    CxSkinButton* m_btnBrowse = nullptr;
    CxSkinButton* m_btnImport = nullptr;
    CxSkinButton* m_btnDefault = nullptr;
};

class CDlgUpgrade : public CDlgOperateSub {
public:
    CDlgUpgrade(wxWindow* page, COperateModel& model, const wxRect& place);
    void ApplyTexts() override;
    const std::string& Path() const { return m_strPath; }
    void SetPath(const std::string& path);
    enum : int {
        IDC_LABEL = 1176,
        IDC_PATH = 1164,
        IDC_BROWSE = 1172,
        IDC_UPGRADE = 1108,
    };

private:
    void OnBrowse();
    void OnUpgrade();

    std::string m_strPath;
    wxStaticText* m_label = nullptr;
    wxTextCtrl* m_path = nullptr;
    CxSkinButton* m_btnBrowse = nullptr;
    CxSkinButton* m_btnUpgrade = nullptr;
};

class CDlgReboot : public CDlgOperateSub {
public:
    CDlgReboot(wxWindow* page, COperateModel& model, const wxRect& place);
    void ApplyTexts() override;
    enum : int { IDC_REBOOT = 1107 };

private:
    void OnReboot();
    CxSkinButton* m_btnReboot = nullptr;
};
