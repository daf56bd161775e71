/* Device SDK: search, login sessions and device commands.
 *
 * Every call may be made from any thread at any time; calls on one login
 * handle are carried out one after the other. Handles are small positive
 * numbers, 0 meaning none.
 *
 * Settings read from the environment:
 *   ZAN_DISCOVERY_ADDR         address the search probe goes to
 *                              (255.255.255.255 when unset)
 *   ZAN_SONDEL_DISCOVERY_PORT  UDP port of the search probe (34569)
 */
#ifndef SONDEL_H
#define SONDEL_H

#ifdef __cplusplus
extern "C" {
#endif
/* The library is built with hidden symbols; these are its API. */
#pragma GCC visibility push(default)

/* Size of one search entry written by SDK_SearchDevices_v1_v3_MultiEth. */
#define SONDEL_SEARCH_ENTRY_SIZE 404
/* Customer code reported by devices made for no particular customer. */
#define SONDEL_NEUTRAL_CUSTOMER "GENRC"
/* Size of the account block of SondelGetUserInfo and of one account entry. */
#define SONDEL_USERINFO_SIZE 783856
#define SONDEL_USERINFO_ENTRY_SIZE 3344
/* Size of the device information buffer filled by SondelLogin. */
#define SONDEL_DEVINFO_SIZE 48

/* Login error codes written by SondelLogin. */
#define SONDEL_LOGIN_WRONG_PASSWORD 1
#define SONDEL_LOGIN_NO_USER 2
#define SONDEL_LOGIN_TIMEOUT 3
#define SONDEL_LOGIN_REPEAT 4
#define SONDEL_LOGIN_LOCKED 5
#define SONDEL_LOGIN_BLACKLIST 6
#define SONDEL_LOGIN_BUSY 7
#define SONDEL_LOGIN_CONNECT 9
#define SONDEL_LOGIN_OTHER 11
/* The device speaks another login version; nothing of the password was
 * sent to it. */
#define SONDEL_LOGIN_VERSION 10

/* Upgrade progress, called on the SDK's own thread: login handle, upgrade
 * handle, total, position, user data. While the file is sent, total is the
 * file size and position the bytes sent; while the device writes it, total
 * is -1 and position a percentage; at the end total is 0 and position is -1
 * (done) or -2 (failed). Called only when the values change. */
typedef void (*SONDEL_UPGRADE_CALLBACK)(long lLoginHandle, long lUpgradeHandle, long lTotal,
                                        long lPosition, void* pUser);

/* Writes at most nBufSize / 404 entries; nonzero on success (also when no
 * device answered). nProbes is the number of probes sent during the wait.
 * Answers whose IP or MAC cannot be a device's (unspecified, broadcast,
 * multicast or reserved addresses, malformed texts) are dropped unwritten. */
int SDK_SearchDevices_v1_v3_MultiEth(char* pBuf, int nBufSize, int* pCount, int nProbes,
                                     int nWaitMs);
/* Remembered for the process; the search itself does not filter by it. */
void SDK_SetCustomer(const char* szCustomer);
int SondelInit(long lReserved, void* pOwner);

/* How long SondelLogin waits for the device once connected (5000 ms); 0 or
 * less restores that. Process-wide; tests shorten it. */
void SondelSetLoginWait(int nWaitMs);

/* Gives a login handle, or 0 with *pError set to a login error code
 * (SONDEL_LOGIN_TIMEOUT when the device takes longer than the login wait;
 * SONDEL_LOGIN_CONNECT when no connection could be made, or the link or
 * the device ended it before the login's result came, unless the login
 * wait ran out first: no such failure says anything of the password;
 * SONDEL_LOGIN_VERSION for a device that speaks another login version,
 * which is sent nothing of the password).
 * Logins share a few places to stretch the password in, first come, first
 * served, and wait their turn as long as the logins before them stretch:
 * many logins at once take longer, none fails for it. A login waits for a
 * device only outside those places, so devices that answer nothing hold
 * up no other device's login. The client proves the password first: the
 * device answers its share with nothing that would let anyone test a
 * password, checks the client's proof, counts a wrong proof (and nothing
 * else) against its lock-out, and proves it holds the password in turn with
 * the result, which the client checks before it trusts the session. So an
 * attempt that never brought its proof to the device (a link that drops, a
 * device or a caller that gave up) costs the account nothing: no link,
 * however bad, locks the account of the right password, and the logins and
 * session renewals of one account run side by side. Wrong passwords stay
 * capped: proofs that come at once are checked one after another, and once
 * the account locks none is checked. What a device says without the proof
 * (no such user, locked, busy, address blocked) it says before the proof
 * goes out, and the login sends none. After its proof the login takes only
 * the device's confirmation (the session accepted, or the user logged in
 * already on a device that admits one session of a user), a wrong
 * password, or "locked" (other clients' wrong proofs locked the account
 * after this login's share, and the device checked nothing:
 * SONDEL_LOGIN_LOCKED, the password not taken for wrong): any other
 * answer, or a confirmation that does not match, is a wrong password
 * (SONDEL_LOGIN_WRONG_PASSWORD), and neither that login nor the renewals
 * of its sessions send that device another proof until the application
 * logs in again. A login sends one proof at most. A confirmed login also
 * brings the device's ticket for renewing its sessions without the
 * password, and the device's lock-out policy (see SondelSessionCheck). A device that ends the
 * connection after the password was stretched is connected to once more,
 * with the stretch already made, where the proof had not gone out;
 * otherwise the login fails, and a password is tried once.
 * A device that admits one session per user refuses a second login of a
 * user who is logged in (SONDEL_LOGIN_REPEAT), once both sides have proved
 * the password. When this process holds a session of that user on that
 * address and port, logged in with the same password and not lost, the
 * login gives a new handle on it instead (pDevInfo as that session's login
 * filled it): the device keeps one session, calls on all its handles take
 * their turns on it, and only the last SondelLogout of them ends it. When
 * this process has a login of that user on that address and port under way
 * (the device admitted it, its result still on its way), the refused login
 * waits for it, within the login wait, and shares its session. Once
 * the device has so refused a second session of the user, later logins of
 * the user with that password share the held session without asking the
 * device, as long as the user's sessions last (a device that restarted
 * meanwhile would admit a login of its own, and the held session could not
 * log in again while that one lasted). When the session the device still
 * holds is one this process is logging out, the login waits for that
 * logout (within the login wait) and logs in once more. */
long SondelLogin(const char* szIp, int nPort, const char* szUser, const char* szPassword,
                 unsigned char* pDevInfo, int* pError, int nReserved, void* pReserved);
/* Gives the handle up: 1, or 0 for no such handle. The last handle of a
 * session tells the device and waits at most 1 s for its answer. */
int SondelLogout(long lLogin);

/* The login error code of the last call on this thread that failed, 0
 * after one that succeeded: SONDEL_LOGIN_TIMEOUT for a call whose wait did
 * not cover the device's answer time (nothing was sent) or that got no
 * answer, SONDEL_LOGIN_LOCKED for a call on a session whose account the
 * device says is locked, SONDEL_LOGIN_CONNECT when the device could not be
 * reached, the device's refusal for a lost session. */
int SondelGetLastError(void);

/* A held login stays open: a session that has sent nothing for this long
 * (30000 ms, a quarter of a device's usual idle time) sends a keep-alive
 * request, without waiting for its answer, so a device slow to answer
 * holds up no other device's keep-alives. 0 or less restores that.
 * Process-wide; tests shorten it. */
void SondelSetKeepAlive(int nIntervalMs);

/* A session the device has ended anyway (restart, dropped connection) is
 * found before a request goes out, without waiting: the SDK logs in again
 * once with the session's user and password and sends the request on the
 * new connection. A call's wait bounds all it does: its turn on the handle,
 * that login, the answer still owed to an earlier call that timed out, and
 * the request; the exceptions are in a login with the password (a renewal
 * by its ticket needs no stretch): the password's stretch,
 * which runs to its end once begun (about a second at the highest cost a
 * device may ask, 2^16; more on a busy or slow machine), and the login's
 * last exchanges: no share goes out once the call's wait has run out, and a
 * login whose share went out is finished within the login wait even past
 * the call's wait (the call then fails, and the session renewed serves the
 * next). A stretch
 * is never made for nothing: the one a login made, or a renewal made even
 * when its caller's wait then ran out, is kept (in memory only, wiped when
 * the account's password changes or its last session goes) and the
 * account's sessions renew from it without stretching again, until the
 * device asks for another salt or cost; so calls with waits shorter than a
 * stretch get in again after a drop. A device answers a handle's requests
 * in order, so a request goes out only once the earlier ones are answered:
 * a call that timed out leaves its answer owed, and the next call waits for
 * it (and drops it) within its own wait, sending nothing when that runs
 * out. A call sends its request only while what is left of its wait covers
 * the time the device took to answer the session's last request of that
 * kind (a password change may take it longer than a query; a new connection
 * learns it again; an answer that came sooner lowers it at once); otherwise
 * it fails at once with SONDEL_LOGIN_TIMEOUT (SondelGetLastError), sends
 * nothing and leaves no answer owed, so the device's answers go to callers
 * still waiting for them. A call waits for its turn only as long as that
 * leaves it time to send. A time learned more than a second and twice
 * itself ago lets the next call of its kind go out, so a device that speeds
 * up is seen. A call whose wait covers the device's answer time and what is
 * left of one owed answer gets its own answer. The sessions of one user on
 * one device share what one learns: a login or a password change made
 * through any of them gives all the new password, and a password the device
 * refused as wrong to one of them is tried by none again (nor one a change
 * left unknown). When the device refuses that login (wrong password, no
 * such user, address blocked) the session is lost: every call on the handle
 * then fails without sending anything, until SondelLogout. A device that
 * says the account is locked (someone's wrong tries; it says so before any
 * password is tried, or in answer to a proof the lock-out overtook) does
 * not lose the session: calls fail with SONDEL_LOGIN_LOCKED,
 * SondelSessionCheck says SONDEL_SESSION_UNREACHABLE, and a later call
 * renews the session once the lock has ended. When the device cannot be
 * reached (no connection, a reset, no answer, busy) only the call fails; a
 * later call tries again.
 * Renewals and what the link learns: a confirmed login leaves both sides a
 * resumption secret (derived from its key exchange and the password's
 * exchange, never from the password alone; in memory only, wiped when the
 * account's password changes or its last session goes) and the device's
 * ticket for it. A renewal names the ticket and proves the secret, bound to
 * the new connection's nonces, and the device proves it back before the
 * SDK trusts the connection; so a renewal, answered or not, gives whatever
 * is on the link nothing to test a password guess against, and a link that
 * drops between a renewal's proof and its answer, however often, costs
 * nothing and loses no session. Only when the device says it knows no such
 * ticket (it restarted, the ticket expired, the password changed) does
 * the account's one renewal log in with the password on that connection,
 * and that gives a new ticket. Anything on the link can say so at will, and
 * play the device and test one guess against each such proof, so the
 * proofs these renewals send that the device does not confirm (the
 * connection ended, no answer, "locked") are held, per device and account
 * across all the sessions of the process, to what the device's lock-out
 * allows someone trying passwords at the device itself: its number of
 * tries within its lock window, as the device told it inside the last
 * confirmed login (where nothing on the link can change it), or 2 within
 * 10 minutes when it told none (clamped to at most 16 tries and a window
 * of at least 1 s). On a device that locks after 3 wrong tries for 10
 * minutes, a link that claims the ticket forgotten and cuts after each
 * proof gets at most 3 guesses every 10 minutes, as a guesser at the device
 * would, and each costs it a connection, a full login exchange and the
 * wait of a login. A proof the device confirmed gives its place back. While
 * no place is left the session is not lost: its calls fail as the device
 * unreachable for now (SONDEL_LOGIN_CONNECT; SondelSessionCheck says
 * SONDEL_SESSION_UNREACHABLE), each still trying its ticket first, so the
 * session comes back as soon as the real device answers the ticket or a
 * place frees. The application's own SondelLogin calls are its own: they
 * are not held to that allowance, and take none of it. One session of an
 * account renews at a time: the others that wait on it fail at once when
 * it finds the device away, and renew beside each other (on its ticket)
 * once it got in; when its caller's wait ran out first, the next takes the
 * renewal over within its own wait. A request that went out is never sent again,
 * answered or not. Calls and checks on one handle take their turns in the
 * order they came. SondelSessionCheck
 * looks now, within the login wait: 1 when the session holds (or was logged
 * in again), SONDEL_SESSION_UNREACHABLE when it could not be renewed for
 * now, when the device has left a request unanswered (an earlier call's
 * that timed out, or a keep-alive) for a whole login wait by the end of the
 * check's (1 again once the answer comes), or when the calls before it on
 * the handle outlasted the login wait; SONDEL_SESSION_LOST when it is lost,
 * 0 for no such handle. SondelGetLastError then says why, as after a call:
 * 0 when it holds; when unreachable SONDEL_LOGIN_TIMEOUT (no answer within
 * the wait: a request left unanswered, a renewal that timed out, the calls
 * before it), SONDEL_LOGIN_CONNECT (no connection, or one ended) or
 * SONDEL_LOGIN_LOCKED; when lost the device's refusal.
 */
#define SONDEL_SESSION_LOST (-2)
#define SONDEL_SESSION_UNREACHABLE (-3)
int SondelSessionCheck(long lLogin);

/* nChannel is ignored; a wait of -1 or 0 takes the default of 5000 ms.
 * 1 only when the device answered the whole block (324 bytes for 191, 772
 * for 81, 260 for 155) and it fits dwBufSize; on failure pBuf is untouched. */
int SondelGetConfig(long lLogin, unsigned long dwCommand, int nChannel, char* pBuf,
                    unsigned long dwBufSize, unsigned long* pReturned, int nWaitMs, int nReserved,
                    void* pReserved);
int SondelSetConfig(long lLogin, unsigned long dwCommand, int nChannel, const char* pBuf,
                    unsigned long dwBufSize, int nWaitMs);
int SondelReboot(long lLogin);
/* 1 when the device accepted; it then restarts on its own. */
int SondelRestoreDefault(long lLogin, unsigned long dwMask);

/* pBlock holds SONDEL_USERINFO_SIZE bytes. Password fields come back zeroed. */
int SondelGetUserInfo(long lLogin, char* pBlock, int nWaitMs);
/* Entries of SONDEL_USERINFO_ENTRY_SIZE bytes; command 6 changes the password
 * of the account named in both entries from the old entry's to the new one's.
 * 1 changed, 0 refused (or no such login, or the change never went out:
 * the device could not be reached, the session is lost), -1 the change went
 * out and got no answer within the wait (a wait of -1 or 0 takes 5000 ms):
 * the device may or may not have changed it, and the account's sessions
 * try neither password. */
int SondelSetUserInfo(long lLogin, int nCommand, const char* pNewEntry, const char* pOldEntry,
                      int nWaitMs);
/* Type 50 is the version text. */
int SondelQueryInfo(long lLogin, int nType, char* pBuf, int nBufSize, int* pReturned, int nWaitMs);

int SondelExportConfig(long lLogin, int nType, const char* szPath, void* pReserved1,
                       void* pReserved2);
int SondelImportConfig(long lLogin, const char* szPath, void* pReserved1, void* pReserved2,
                       void* pReserved3, void* pReserved4, int nWait);

long SondelUpgradeOpen(long lLogin, const char* szPath, SONDEL_UPGRADE_CALLBACK pCallback,
                       void* pUser, int nType);
int SondelUpgradeStart(long lUpgrade);
int SondelUpgradeClose(long lUpgrade);

/* Ends calls under way early: a caller that gives up (a view closed while
 * it opens, a program that quits) need not wait out the device's waits.
 * SondelStopCreate gives a stop (null when none could be made);
 * SondelStopUse(pStop) puts the SDK calls the calling thread makes under it,
 * until SondelStopUse(0). Once SondelStop(pStop) is called, from any
 * thread, each wait of those calls on a device's connection ends at once
 * as if its wait had run out, and none begins: the call fails as when its
 * wait runs out (a login under way is cut: no try for the device, unless
 * the proof of a wrong password had gone out). Waits for the SDK's own
 * turns (another call on the handle, a login or logout of the same user
 * under way) are not ended. SondelStopFree frees a stop no thread uses
 * any more. */
typedef struct SONDEL_STOP SONDEL_STOP;
SONDEL_STOP* SondelStopCreate(void);
void SondelStopUse(SONDEL_STOP* pStop);
void SondelStop(SONDEL_STOP* pStop);
void SondelStopFree(SONDEL_STOP* pStop);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif /* SONDEL_H */
