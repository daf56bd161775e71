// The network settings dialog of one device on the shared pop-up frame: the
// full form (administrator password, DHCP, IP, MAC, mask, gateway and two
// DNS servers) for devices that take the V3 packet, the short form (IP, MAC,
// mask, gateway) for the others. What it shows, proposes and accepts is
// CNetworkForm's (modifynetwork.h); this class only carries it out.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>

#include "devicerecord.h"
#include "modifynetwork.h"

class CIpAddressCtrl;
class CPopupFrame;
class CxSkinButton;
class wxCheckBox;
class wxTextCtrl;

class CDlgModifyNetworkNew : public wxDialog {
public:
    explicit CDlgModifyNetworkNew(wxWindow* parentIgnored = nullptr);
    ~CDlgModifyNetworkNew() override;

    // Fill m_record, then run: IDOK when m_record holds the new values,
    // IDCANCEL from the close button and Escape.
    int DoModal();

    DeviceRecord m_record;
    bool m_bV3 = false;

    // Pixel size of the full form.
    static constexpr int WIDTH = 420;
    static constexpr int HEIGHT = 512;

private:
    void OnInitDialog();
    void OnIpFieldChanged();
    void OnDhcpClicked();
    void OnModify();
    void ApplyDhcp();

    CNetworkForm m_form;
    std::unique_ptr<CPopupFrame> m_frame;
    wxTextCtrl* m_editPassword = nullptr;
    wxCheckBox* m_checkDhcp = nullptr;
    CIpAddressCtrl* m_ip = nullptr;
    CIpAddressCtrl* m_mask = nullptr;
    CIpAddressCtrl* m_gateway = nullptr;
    CIpAddressCtrl* m_dns1 = nullptr;
    CIpAddressCtrl* m_dns2 = nullptr;
    wxTextCtrl* m_editMac = nullptr;
    CxSkinButton* m_btnModify = nullptr;
};

// The device list's network command on one row's record (null: the row has
// none): the dialog, the LAN protocol on the main window's sockets, the
// result box; `after` runs when the record changed (AfterNetworkChange).
void ModifyNetwork(DeviceRecord* row, const std::function<void(DeviceRecord&)>& after);

// The LAN configuration calls on the main window's sockets (see
// CLanProtocol); -1 when there is no main window. The main window
// provides them.
int SendNetworkConfigV2(const DeviceRecord& rec);
int SendNetworkConfigV3(const DeviceRecord& rec);
