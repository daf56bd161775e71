// The main window inside the test process as the window tests drive it:
// a device SDK whose search can be held, and the fixture that opens the
// window over a copy of the program folder.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "devicesearch.h"
#include "dlgdevinfo.h"
#include "mycolorlistctrlex.h"
#include "ostreldlg.h"
#include "tool.h"
#include "windowtest.h"
#include "xskinbutton.h"

namespace ostreltest {

// The device SDK's search as the window runs it: counts the searches and,
// while held, keeps one running.
class HeldSearch {
public:
    SearchSdk Sdk() {
        SearchSdk sdk;
        sdk.search = [this](char*, int, int* count, int, int) {
            std::unique_lock lock(m_lock);
            ++m_count;
            m_wake.wait(lock, [this] { return !m_held; });
            *count = 0;
            return 0;
        };
        sdk.logout = [this](long) {
            std::lock_guard lock(m_lock);
            ++m_logouts;
            return 0;
        };
        return sdk;
    }
    void Hold(bool held) {
        std::lock_guard lock(m_lock);
        m_held = held;
        m_wake.notify_all();
    }
    int Count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    int Logouts() {
        std::lock_guard lock(m_lock);
        return m_logouts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_held = false;
    int m_count = 0;
    int m_logouts = 0;
};

class MainWindow : public WindowFixture {
protected:
    void TearDown() override {
        search.Hold(false);
        if (dlg != nullptr) {
            dlg->Destroy();
            Pump();
        }
    }

    void Open(const std::string& extraIni = {}, bool realSearch = false) {
        if (!extraIni.empty()) {
            const std::string ini = dir / "Config File/Config/Config.ini";
            WriteFile(ini, ReadFile(ini) + extraIni);
        }
        tag_OstrelDlgSetup setup;
        setup.programFolder = Tool::ToWide(dir.Path() + "/");
        if (!realSearch) setup.sdk = search.Sdk();
        if (manualSearchTimer) {
            setup.startSearchTimer = [this](int ms) { searchTimerMs = ms; };
            setup.stopSearchTimer = [this] { searchTimerMs = 0; };
        }
        dlg = new COstrelDlg(nullptr, setup);
        g_pMainDlg = dlg;  // as the application sets it
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->Show();
        Pump([this] { return dlg->IsShownOnScreen(); });
        Pump();
    }

    // Opens the window on the real search of the running simulator and
    // waits until its device list holds `rows` rows (or the wait runs out);
    // the list.
    CMyColorListCtrlEx* OpenOnDevices(int rows) {
        Open({}, true);
        CMyColorListCtrlEx* list = dlg->DevInfo()->List();
        PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == rows; });
        return list;
    }

    template <typename T = CxSkinButton>
    T* Control(int id) const {
        return dynamic_cast<T*>(dlg->FindWindow(id));
    }
    wxRect ControlRect(int id) const { return dlg->FindWindow(id)->GetRect(); }

    COstrelDlg* dlg = nullptr;
    HeldSearch search;
    // Set before Open: timer 101 never fires by itself; the test ticks it
    // (dlg->Search().OnTimer()) as often as it likes, so a periodic search
    // of any period comes when the test wants it. searchTimerMs: the
    // interval the window armed it with, 0 while stopped.
    bool manualSearchTimer = false;
    int searchTimerMs = 0;
};

}  // namespace ostreltest
