// Calls into each installed library; exits 0 when every answer is right.
#include <cstdio>

#include "kiv.h"
#include "zanalarm.h"
#include "zannetfilesend.h"
#include "zanstring.h"

// Defined in cside.c, which is compiled as C, hence the C linkage.
extern "C" int CSide(void);

int main() {
    int failed = 0;
    // Each failed check prints its label and is counted, so one run reports every failure.
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s\n", what);
            ++failed;
        }
    };
    check(CSide() == 0, "C side (masks, base64, handler records)");
    check(KivSetFont("DejaVuSans.ttf") == ZAN_ERR_STATE, "Kiv before its start");
    // The path does not exist, so Start must report ZAN_ERR_NOFILE.
    IZanNetFileSendGeneral missing("/nonexistent/file");
    check(missing.Start() == ZAN_ERR_NOFILE, "ZanNetTool file source of a missing file");
    check(IZanAlarm::Instance() == nullptr, "ZanAlarm before its start");
    return failed == 0 ? 0 : 1;
}
