// The channel group dialog of the capacity calculator: a pop-up in the
// shared frame of the small dialogs (CPopupFrame) whose lists show what CCapacityChannelModel
// decides. Confirming sends WM_CHANNEL_ADD or WM_CHANNEL_MODIFY to the calculator page with the
// address of m_group; the calculator reads it during the send.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "capacitycalc.h"
#include "tool.h"

class CPopupFrame;
class CxSkinButton;
class wxChoice;
class wxRadioButton;
class wxStaticText;

// A text box as the Tool edit helpers see it; writes do not raise another
// change notification.
class CTextCtrlEdit : public IToolEdit {
public:
    explicit CTextCtrlEdit(wxTextCtrl* box) : m_box(box) {}
    std::u16string GetText() const override;
    void SetTextCaretAtEnd(const std::u16string& text) override;

private:
    wxTextCtrl* m_box;
};

class CDlgCapacityChannelInfo : public wxDialog {
public:
    // Hidden until ShowMode. mainWindow is disabled by the calculator while
    // the dialog is shown and enabled again here.
    CDlgCapacityChannelInfo(wxWindow* owner, wxWindow* mainWindow, std::string encodeIniPath);
    ~CDlgCapacityChannelInfo() override;

    // Sets add (false) or modify (true) mode and shows the dialog.
    void ShowMode(bool modify);
    // Re-applies every text in the current language.
    void ApplyTexts();

    const CapacityChannelGroup& Group() const { return m_model.m_group; }
    const CCapacityChannelModel& Model() const { return m_model; }

    enum : int {
        IDC_CAPTION = 1127,
        IDC_CLOSE = 1113,
        IDC_CHANNELS = 1218,
        IDC_PAL = 1250,
        IDC_NTSC = 1251,
        IDC_CODEC = 1055,
        IDC_QUALITY = 1099,
        IDC_RESOLUTION = 1054,
        IDC_FRAME_RATE = 1216,
        IDC_BIT_RATE = 1217,
        IDC_CONFIRM = 1190,
    };
    // Wider than the template (364) for the longer translations of its labels.
    static constexpr int WIDTH = 410;
    static constexpr int HEIGHT = 410;
    static constexpr int CAPTION_BAND = 40;

private:
    void SyncControls();
    void OnConfirm();
    void OnClose();

    CCapacityChannelModel m_model;
    std::string m_strEncodeIni;
    wxWindow* m_pMainWindow;
    bool m_bSyncing = false;

    CxSkinButton* m_btnConfirm = nullptr;
    wxTextCtrl* m_editChannels = nullptr;
    wxRadioButton* m_radioPal = nullptr;
    wxRadioButton* m_radioNtsc = nullptr;
    wxChoice* m_comboCodec = nullptr;
    wxChoice* m_comboQuality = nullptr;
    wxChoice* m_comboResolution = nullptr;
    wxChoice* m_comboFrameRate = nullptr;
    wxChoice* m_comboBitRate = nullptr;
    wxStaticText* m_labels[7] = {};
    std::unique_ptr<CPopupFrame> m_frame;
};
