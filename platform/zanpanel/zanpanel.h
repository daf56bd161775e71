/* Video panel: plays a device's live stream into a window of the caller.
 *
 * A panel draws through the window record given to ZanPanelCreate: the
 * panel's own thread hands each decoded picture (RGB, 3 bytes per pixel,
 * rows top down, scaled to the size set by ZanPanelSetSize) to its present
 * callback. A view is opened on a live-view address
 *   kivi://USER[:PASSWORD]@IP:PORT/mode=real&idc=1&ids=STREAM
 * where "@" in USER or PASSWORD is written "@@" and ":" in USER "::". The
 * view logs in to the device through the device SDK on IP:PORT with those
 * credentials, asks it for its HTTP port and plays the stream (1 main,
 * 2 sub) the device serves there as MJPEG over HTTP. On a device that
 * admits one session per user, a login of that user this process holds
 * with the same password is shared by the view (see SondelLogin): it stays
 * logged in when the view closes. The address is never logged.
 *
 * A started view plays until it is stopped, or until its stream ends (the
 * device closes or breaks the connection, or sends what is no stream) or
 * brings no picture for 5 s (a device gone without a word: unplugged, its
 * link down, its stream stalled); a pause shorter than that only holds the
 * last picture. A view that stopped by itself tells the window (its
 * stopped callback) and ZanPanelViewFailure says why; the caller then
 * closes it, and may open it again.
 *
 * A view shows the newest picture that has come: the stream is read as fast
 * as the device sends it, and pictures that come while the window is still
 * busy with an earlier one are dropped undecoded. The 5 s count from the
 * last picture that came (a stream whose pictures all fail to decode for
 * that long has none either).
 *
 * Every call may be made from any thread. Stop and Close are harmless on a
 * view never opened, and neither waits for the device: the logout of a
 * closed view is made at once on a thread of its own, so no logout waits
 * for another device's. The process's exit waits for the logouts under
 * way, each at most the 1 s the SDK waits for a logout's answer, side by
 * side. A view whose ZanPanelViewOpen is still under way on another thread
 * is not yet the panel's to close: Close, ZanPanelDestroy and the last
 * ZanPanelInvalidate end that opening (its waits on the device give up at
 * once, as SondelStop says, its HTTP exchange within 0.5 s; it then
 * returns -7) and close what it left; Stop and the other calls wait for
 * it. So a program that destroys its panels before it joins its openers'
 * threads waits on its way out for the logouts, not for the openings.
 *
 * Results: 0 success; -1 the device refused or cannot be reached
 * (ZanPanelViewFailure says which step failed); -4 bad
 * argument or address; -7 wrong state (not initialised, no such panel, view
 * not open, an opening ended by a close). */
#ifndef ZANPANEL_H
#define ZANPANEL_H

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Called on the panel's thread with each picture; the bytes are valid only
 * during the call. */
typedef void (*ZANPANEL_PRESENT)(void* pUser, const unsigned char* pRgb, int nWidth, int nHeight);
/* Called on the panel's thread, once, when a started view stops by itself
 * (never for one the caller stops); ZanPanelViewFailure then says why. It
 * must not wait for a panel call (a Stop or Close waits for it). */
typedef void (*ZANPANEL_STOPPED)(void* pUser, int nView);

typedef struct ZANPANEL_WINDOW {
    ZANPANEL_PRESENT present;
    void* user;
    ZANPANEL_STOPPED stopped; /* may be null */
} ZANPANEL_WINDOW;

/* What a view has done so far. */
typedef struct ZANPANEL_STATS {
    unsigned long long framesReceived;
    unsigned long long framesShown;
    unsigned long long framesBad;
    /* Come while a newer one was on its way to the window: dropped undecoded. */
    unsigned long long framesSkipped;
} ZANPANEL_STATS;

/* Reference counted; the settings file name is accepted and not read. */
int ZanPanelInitialize(const char* szSettingsFile);
int ZanPanelInvalidate(void);

/* pWindow is a ZANPANEL_WINDOW that outlives the panel; the three further
 * values are accepted and not used. */
int ZanPanelCreate(int* pPanel, void* pWindow, int nReserved1, int nReserved2, int nReserved3);
/* Frees the panel (its views stopped and closed). */
int ZanPanelDestroy(int nPanel);
/* The size pictures are scaled to; 0 x 0 keeps the stream's own size. */
int ZanPanelSetSize(int nPanel, int nWidth, int nHeight);

int ZanPanelViewOpen(int nPanel, int nView, const char* szAddress);
/* Why the last ZanPanelViewOpen of a view gave -1, or why a started view
 * stopped by itself: the step that failed and, for the login, the device
 * SDK's login error code (SONDEL_LOGIN_*; SONDEL_LOGIN_CONNECT when no
 * connection could be made). The login waits
 * the SDK's login wait, the query of the HTTP port the SDK's command wait
 * (as every other command), and the exchange on the HTTP port (connect,
 * request, answer head) 5 s in all. */
enum {
    ZANPANEL_FAIL_NONE = 0,      /* the last opening did not fail, nor its view since */
    ZANPANEL_FAIL_LOGIN = 1,     /* no login: see loginError */
    ZANPANEL_FAIL_NO_ANSWER = 2, /* logged in; the device (or its HTTP port) did not answer */
    ZANPANEL_FAIL_STREAM = 3,    /* the device refused the stream (HTTP port closed, not a
                                    stream, an error status) */
    /* A view that played: */
    ZANPANEL_FAIL_ENDED = 4,     /* its stream ended (connection closed or broken, not a
                                    stream any more) */
    ZANPANEL_FAIL_NO_PICTURE = 5 /* its stream brought no picture for 5 s */
};
typedef struct ZANPANEL_FAILURE {
    int step;
    int loginError;
} ZANPANEL_FAILURE;
int ZanPanelViewFailure(int nPanel, int nView, ZANPANEL_FAILURE* pFailure);
int ZanPanelViewStart(int nPanel, int nView);
int ZanPanelViewStop(int nPanel, int nView);
int ZanPanelViewClose(int nPanel, int nView);
int ZanPanelViewStats(int nPanel, int nView, ZANPANEL_STATS* pStats);

/* The parts of a live-view address; 0, or -4 when it is not one. */
typedef struct ZANPANEL_ADDRESS {
    char user[128];
    char password[128];
    char host[64];
    int port;
    int stream;
} ZANPANEL_ADDRESS;
int ZanPanelParseAddress(const char* szAddress, ZANPANEL_ADDRESS* pOut);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif /* ZANPANEL_H */
