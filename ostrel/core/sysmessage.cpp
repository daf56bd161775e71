/*
 * Keeps one installed message box under a mutex; showing a message copies it, then either prints
 * caption and text to standard error when it is empty or runs the copy on the user-interface
 * thread.
 */
#include "sysmessage.h"

#include <cstdio>
#include <mutex>

#include "messagebus.h"
#include "textconv.h"

namespace {

std::mutex s_lock;
SystemMessageBox s_box;

}  // namespace

void SetSystemMessageBox(SystemMessageBox box) {
    std::lock_guard lock(s_lock);
    s_box = std::move(box);
}

void ShowSystemMessageBox(const std::u16string& caption, const std::u16string& text) {
    SystemMessageBox box;
    {
        std::lock_guard lock(s_lock);
        box = s_box;
    }
    if (!box) {
        std::fprintf(stderr, "%s: %s\n", TextConv::ToUtf8(caption).c_str(),
                     TextConv::ToUtf8(text).c_str());
        return;
    }
    CMessageBus::Instance().RunOnUiThread([&]() -> intptr_t {
        box(caption, text);
        return 1;
    });
}
