// The batch operations page: the device tree with check boxes on the left,
// the operation buttons and the chosen operation's sub-dialog on the right.
// COperateModel (batchrun.h) holds the tree, the busy flags and the runs;
// this window shows them. It receives, as OSTREL_PAGE_OPERATE on the
// message bus, WM_LANGUAGE_CHANGED, WM_SEARCH_START, WM_SEARCH_DONE,
// WM_RELAYOUT, WM_DEVICE_RENAMED (wParam: address of a MAC text), the six
// WM_OPERATE_* messages of its sub-dialogs and WM_UPGRADE_PROGRESS.
//
// Threads: the window and its handlers run on the user-interface thread.
// The runs call the IBatchView side from their worker thread and the SDK's
// threads; those calls only go through the message bus (run-and-wait for
// texts and the completion tip, posts for progress).
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batchrun.h"
#include "devicesearch.h"
#include "ostrelhost.h"

class CDlgConfiguration;
class CDlgModifyPassword;
class CDlgModifyPort;
class CDlgOperateSub;
class CDlgReboot;
class CDlgUpgrade;
class CMyTreeCtrl;
class CxSkinButton;
class wxStaticText;
class wxTextCtrl;
class wxTreeEvent;
class wxTreeItemId;

class CDlgOperate : public wxPanel, public IBatchView {
public:
    // A hidden child page of parent. host is the main window (null: none);
    // devices is the device map (null: the host's); login the login services
    // (null: a login of the page's own with the host's asker, which keeps the
    // device list's login column in step; without a host, the login dialog
    // and no list); configIni the program's Config.ini (the port dialog's
    // defaults).
    CDlgOperate(wxWindow* parent, IOstrelHost* host, CDeviceSearch::DeviceMap* devices,
                IDeviceLogin* login, const std::string& configIni);
    ~CDlgOperate() override;

    bool IsOperating() const { return m_model.IsOperating(); }
    // Moves a sub-dialog into the sub-dialog area.
    void PlaceSubDialog(CDlgOperateSub* sub);
    COperateModel& Model() { return m_model; }
    CMyTreeCtrl* Tree() const { return m_tree; }
    // The tick of a check box as the tree's click gives it (ROOT_ITEM or an
    // item index).
    void ClickCheck(size_t item);

    void ApplyTexts();
    void Relayout();

    CDlgModifyPassword* PasswordDialog() const { return m_dlgPassword; }
    CDlgModifyPort* PortDialog() const { return m_dlgPort; }
    CDlgConfiguration* ConfigurationDialog() const { return m_dlgConfiguration; }
    CDlgReboot* RebootDialog() const { return m_dlgReboot; }
    CDlgUpgrade* UpgradeDialog() const { return m_dlgUpgrade; }

    enum : int {
        IDC_TREE = 1087,
        IDC_SEARCH_BOX = 1135,
        IDC_FIND = 1136,
        IDC_ALL = 1162,
        IDC_UPGRADE = 1108,
        IDC_CONFIGURATION = 1109,
        IDC_PASSWORD = 1007,
        IDC_PORTS = 1169,
        IDC_REBOOT = 1107,
        IDC_TITLE = 1127,
        IDC_TITLE_MARK = 1033,
    };
    static constexpr int CONTENT_OFFSET = 60;

    // A text of its own beside an item of that generation's tree.
    void ItemText(uint64_t generation, size_t item, const std::u16string& text);

    // IBatchView
    void ItemResult(uint64_t generation, size_t item, const tag_BatchResult& result) override;
    void ShowCompleted(int iconKind) override;
    void PortsChanged() override;
    void BusyChanged(bool busy) override;
    void PostProgress(uint64_t run, size_t device, int value) override;

private:
    // Runs fn on the device map, the host's under its search's lock; false
    // when the page has no map.
    bool WithDevices(const std::function<void(CDeviceSearch::DeviceMap&)>& fn);
    bool HasDevices() const { return m_devices != nullptr || m_host != nullptr; }
    void RegisterMessages();
    void RebuildTree();
    void SyncChecks();
    // Writes the model's item texts into the tree and widens it to them.
    void ShowItemTexts();
    void ChooseSub(int button);
    // The search box's text as the filter compares it (UTF-8).
    std::string FindText() const;
    void OnFind();
    void OnShowAll();
    void OnStateClick(wxTreeEvent& e);
    void OnPaint(wxPaintEvent& e);
    intptr_t OnOperate(BatchOp op, const tag_BatchParams& params);

    IOstrelHost* m_host;
    CDeviceSearch::DeviceMap* m_devices;
    std::unique_ptr<ILoginAsker> m_ownAsker;
    std::unique_ptr<IDeviceLogin> m_ownLogin;
    COperateModel m_model;
    wxTimer m_timer;

    CMyTreeCtrl* m_tree = nullptr;
    std::vector<wxTreeItemId> m_items;  // parallel to the model's items
    wxTextCtrl* m_search = nullptr;
    CxSkinButton* m_btnFind = nullptr;
    CxSkinButton* m_btnAll = nullptr;
    std::vector<CxSkinButton*> m_opButtons;  // upgrade, configuration, password, ports, reboot
    wxStaticText* m_title = nullptr;
    wxWindow* m_titleMark = nullptr;
    wxWindow* m_curSub = nullptr;
    CDlgModifyPassword* m_dlgPassword = nullptr;
    CDlgModifyPort* m_dlgPort = nullptr;
    CDlgConfiguration* m_dlgConfiguration = nullptr;
    CDlgReboot* m_dlgReboot = nullptr;
    CDlgUpgrade* m_dlgUpgrade = nullptr;
    wxRect m_rcSub;
    // The operation buttons' width (their captions'), and where the white
    // panel right of them begins.
    static constexpr int OP_WIDTH = 84, OP_WIDTH_MAX = 160;
    int m_nOpWidth = OP_WIDTH;
    // The device tree's width: an address and the longest result of the
    // language in use (or any longer text an item shows) fit in it whole.
    static constexpr int TREE_WIDTH = 230;
    int m_nTreeWidth = TREE_WIDTH;
    int TreeWidthFor() const;
    int ButtonsLeft() const { return 20 + m_nTreeWidth + 60; }
    int PanelLeft() const { return ButtonsLeft() + m_nOpWidth + 1; }
};
