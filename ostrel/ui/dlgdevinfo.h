// The device list page, the page the program opens on: the devices of the
// last search in a 14-column list, with a tool row above it (filter, show
// all, network settings, configuration export, search, device count and
// the QR picture of the clicked device's cloud text). CDevListModel decides
// rows, order, filter, columns, the refresh and the row menu; this page
// shows its decisions. It receives WM_LANGUAGE_CHANGED, WM_COLUMNS_CHANGED,
// WM_SEARCH_START, WM_SEARCH_DONE, WM_RELAYOUT and WM_PORTS_CHANGED through
// the message bus as OSTREL_PAGE_DEVINFO.
//
// Single-device commands whose dialogs live elsewhere are wired in with
// WireCommand (one call each); until then their buttons and row-menu entries
// are not shown.
//
// Threads: the page runs on the user-interface thread. LoginDevice and
// SetLoginState may be called from batch workers: the credentials dialog and
// the list change run on the user-interface thread while the worker waits.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <functional>
#include <array>
#include <memory>
#include <string>

#include "devlistmodel.h"
#include "devlogin.h"
#include "ostrelhost.h"

class CMyColorListCtrlEx;
class CxSkinButton;
class wxListEvent;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class CDlgDevInfo : public wxPanel, public IDeviceLogin {
public:
    enum : int {
        IDC_LIST = 1000,
        IDC_SEARCH = 1001,
        IDC_COUNT_LABEL = 1029,
        IDC_COUNT = 1112,
        IDC_COUNT_NOTE = 1113,
        IDC_SEPARATOR1 = 1114,
        IDC_FIND_EDIT = 1135,
        IDC_FIND = 1136,
        IDC_ALL = 1162,
        IDC_NETWORK = 1178,
        IDC_EXPORT = 1184,
        IDC_SEPARATOR2 = 1235,
        IDC_QR = 1255,
    };
    // The content area starts this far in from the parent's left and top.
    static constexpr int CONTENT_OFFSET = 60;

    // A hidden child page of the main window (its host), placed in its
    // content area; largeFont is the main window's font of the device count.
    CDlgDevInfo(wxWindow* parent, IOstrelHost& host, const wxFont& largeFont);
    ~CDlgDevInfo() override;

    // What the main window hands over after creating the page: its shown
    // columns and whether model names may be changed.
    void SetColumnMask(uint32_t mask);
    void SetModelModifyMode(bool on) { m_model.m_bModelModifyMode = on; }

    // The search button, the first search and the periodic timer (which
    // sets the quiet flag first).
    void OnRefresh();
    void SetQuietRefresh() { m_model.SetQuietRefresh(); }
    bool NetworkBusy() const { return m_model.m_bNetworkBusy; }

    // A single-device command: row of the list and, for the preview, the
    // stream choice (2 main, 3 sub; 0 for the others).
    using RowCommand = std::function<void(CDlgDevInfo& page, long row, int stream)>;
    // Wires a command (ROWCMD_NETWORK, ROWCMD_PREVIEW, ROWCMD_EXPORT or
    // ROWCMD_MODEL): its button and row-menu entries show from now on.
    void WireCommand(uint32_t command, RowCommand run);

    // Login services (the batch page uses the second and third).
    int LoginSelected(long row, DeviceRecord** record, unsigned* error);
    int LoginDevice(bool* ask, DeviceRecord** record, unsigned* error, std::string* user,
                    std::string* password) override;
    int SetLoginState(std::string mac, int state) override;
    void SetLoginPurpose(const std::u16string& purpose) override { m_loginPurpose = purpose; }
    // Replaces the credentials dialog (tests); null restores the dialog.
    void SetLoginAsker(ILoginAsker* asker) { m_pAsker = asker; }
    void SetLoginSdk(LoginSdk sdk) { m_loginSdk = std::move(sdk); }

    // The single-device commands (wired in by the main window).
    void ExportConfig(long row);
    void ModifyModel(long row);
    void OpenPreview(long row, int stream);
    // Replaces the save dialog of the export (tests): given the proposed
    // name, gives the chosen path, or "" for a cancelled dialog.
    using SavePathAsker = std::function<std::string(const std::string& proposed)>;
    void SetSavePathAsker(SavePathAsker asker) { m_saveAsker = std::move(asker); }

    // The row's cells again from its record (after a command changed it).
    void RefreshRow(long row);
    const CDevListModel& Model() const { return m_model; }
    CMyColorListCtrlEx* List() const { return m_list; }

    // What the page does on the user's actions, open for the window tests.
    void OnColumnClick(int column);
    void OnListClick(long row);
    void OnListDoubleClick(long row, int column);
    // The row menu's command after it was chosen (id 0: nothing chosen).
    void RunMenuCommand(long row, int column, int id);
    void OnFind();
    void OnShowAll();
    void OpenWebPage(long row);
    void CopyCell(long row, int column);
    void LoginFromMenu(long row);
    // The QR picture's bitmap (null bitmap when hidden).
    const wxBitmap& QrBitmap() const { return m_bmpQr; }
    bool QrShown() const;

private:
    void CreateControls();
    void RegisterMessages();
    void Relayout();
    void ApplyTexts();
    // The count label as wide as its text, the count after it.
    void PlaceCount();
    // Each shown column as wide as the user dragged it or as its header and
    // a whole typical value need; extra room of the list is shared.
    void ApplyColumnWidths();
    int NaturalWidth(int column) const;
    void ShowRows();
    void ShowCount();
    // The find box's text as the filter compares it (UTF-8).
    std::string FindText() const;
    void SetLoginCell(long row);
    void OnSearchStarted();
    intptr_t OnSearchFinished();
    void OnColumnMaskChanged(uint32_t mask);
    void OnPortsChanged();
    void OnListRightClick(long row, int column);
    void OnCommandButton(uint32_t command);
    void ShowCloudQr(const std::string& text);
    void HideQr();
    bool BatchBusy() const;
    void RunCommand(uint32_t command, long row, int stream);
    // LoginSelected, then the message of its result when it has one
    // (LoginResultText): the double click, the menu login and the commands.
    int LoginAndSay(long row, DeviceRecord** record, unsigned* error);
    // The login the commands begin with; the record, or null when the
    // command ends (cancelled, or refused or the device unreachable, with
    // the message shown).
    DeviceRecord* LoginForCommand(long row);

    IOstrelHost& m_host;
    CDevListModel m_model;
    uint32_t m_nWired = 0;
    RowCommand m_commands[4];
    ILoginAsker* m_pAsker = nullptr;
    std::unique_ptr<ILoginAsker> m_dialogAsker;
    LoginSdk m_loginSdk = LoginSdk::Real();
    std::u16string m_loginPurpose;  // a batch run's thread only
    SavePathAsker m_saveAsker;
    wxFont m_fontLarge;
    wxBitmap m_bmpQr;

    CMyColorListCtrlEx* m_list = nullptr;
    // Widths the user dragged (0: none); they survive column changes.
    std::array<int, LIST_COLUMN_COUNT> m_userWidths{};
    wxTextCtrl* m_editFind = nullptr;
    CxSkinButton* m_btnFind = nullptr;
    CxSkinButton* m_btnAll = nullptr;
    CxSkinButton* m_btnNetwork = nullptr;
    CxSkinButton* m_btnExport = nullptr;
    CxSkinButton* m_btnSearch = nullptr;
    wxWindow* m_sep1 = nullptr;
    wxWindow* m_sep2 = nullptr;
    wxStaticText* m_countLabel = nullptr;
    wxStaticText* m_count = nullptr;
    // Beside the count when the search kept fewer devices than answered.
    wxStaticText* m_countNote = nullptr;
    wxStaticBitmap* m_qr = nullptr;
};
