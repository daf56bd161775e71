// The capacity calculator page: a list of channel groups with check boxes,
// the given-disk and given-time boxes, bandwidth, channel total and total
// bit rate. CCapacityCalculatorModel holds the rows and decides every
// figure; this window shows them. It receives WM_CHANNEL_ADD,
// WM_CHANNEL_MODIFY, WM_LANGUAGE_CHANGED and WM_RELAYOUT through the message
// bus as OSTREL_PAGE_CALCULATOR.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/font.h>
#include <wx/panel.h>

#include <string>

#include "capacitycalc.h"

class CDlgCapacityChannelInfo;
class CxSkinButton;
class CMyColorListCtrlEx;
class wxListEvent;
class CSpinArrows;
class wxStaticText;
class wxTextCtrl;

class CDlgCapacityCalculator : public wxPanel {
public:
    // A hidden child page of parent, placed in its content area. resultFont
    // is the main window's bold result font.
    CDlgCapacityCalculator(wxWindow* parent, const wxFont& resultFont,
                           const std::string& encodeIniPath);
    ~CDlgCapacityCalculator() override;

    void ApplyTexts();
    // Fits the page into the parent's content area and lays it out again.
    void Relayout();
    // Buttons and headers as wide as their texts, labels shortened where
    // their boxes cannot grow.
    void FitTexts();

    const CCapacityCalculatorModel& Model() const { return m_model; }
    CDlgCapacityChannelInfo* ChannelDialog() const { return m_dlgChannel; }

    enum : int {
        IDC_ADD = 1184,
        IDC_MODIFY = 1103,
        IDC_DELETE = 1007,
        IDC_LIST = 1195,
        IDC_DISK = 1164,
        IDC_DISK_HOURS = 1020,
        IDC_DAYS_RESULT = 1233,
        IDC_DAYS = 1019,
        IDC_DAYS_HOURS = 1021,
        IDC_DISK_RESULT = 1232,
        IDC_BANDWIDTH = 1240,
        IDC_CHANNEL_TOTAL = 1246,
        IDC_TOTAL_BITRATE = 1265,
    };
    // The content area starts this far in from the parent's left and top.
    static constexpr int CONTENT_OFFSET = 60;

    // The width of the number edits: the largest value any of them takes,
    // whole, in the edit's font and frame.
    int FieldWidth() const;

private:
    struct NumberEdit {
        wxTextCtrl* edit = nullptr;
        CSpinArrows* spin = nullptr;
        int max = 0;
    };

    wxStaticText* MakeStatic(int id, unsigned bgr);
    NumberEdit MakeEdit(int editId, int spinId, int max);
    void OnEditChanged(NumberEdit& edit, bool givenDisk);
    void PlaceBox(const CapacityRect& box, int title, int sep, NumberEdit* rows[2],
                  const int labels[2], const int units[2]);
    // The result lines and the bit-rate strip, for the texts they show.
    void PlaceResults();
    void FillRow(long row, const CapacityChannelGroup& group);
    void RebuildList();
    void ApplyTicks();
    void ShowResults();
    void OnAdd(bool modify);
    void OnDelete();
    void OnColumnClick(wxListEvent& e);
    void OnItemChecked(wxListEvent& e, bool checked);
    void OnPaint(wxPaintEvent& e);

    CCapacityCalculatorModel m_model;
    CapacityLayout m_layout{};
    int m_nFieldW = CAPACITY_FIELD_W;
    wxFont m_fontResult;
    bool m_bApplying = false;  // ticks set by the page, not by the user

    CxSkinButton* m_btnAdd = nullptr;
    CxSkinButton* m_btnModify = nullptr;
    CxSkinButton* m_btnDelete = nullptr;
    CMyColorListCtrlEx* m_list = nullptr;
    NumberEdit m_editDisk, m_editDiskHours, m_editDays, m_editDaysHours;
    CDlgCapacityChannelInfo* m_dlgChannel = nullptr;
};
