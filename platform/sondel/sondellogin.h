// Inside the device SDK: what a login takes and leaves (the credentials,
// the password's stretch, the session keys) and the login itself.
// Threads: LogIn runs on the thread that logs in (a SondelLogin caller, or a
// call renewing its session); the settings below are read from any thread.
#pragma once

#include "sondelproto.h"

#include <netinet/in.h>
#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <string>

namespace sondel {

// The wait a command takes for -1 or 0.
constexpr int DEFAULT_WAIT_MS = 5000;
constexpr int LOGIN_WAIT_MS = 5000;

// How long a login waits for the device once connected (SondelSetLoginWait).
int LoginWaitMs();
void SetLoginWaitMs(int ms);

// Whether the peer has ended the connection, looked at without waiting.
bool HungUp(int fd);

// The earlier of a wait of ms from now and deadline (0: none).
int64_t Within(int ms, int64_t deadline);

// The keys a login leaves for the sealed channel.
struct tag_SessionKeys {
    std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
    ~tag_SessionKeys() {
        OPENSSL_cleanse(c2s.data(), c2s.size());
        OPENSSL_cleanse(s2c.data(), s2c.size());
    }
};

// Where and as whom a session logged in: what logging in again takes.
struct tag_Credentials {
    in_addr ip{};
    int port = 0;
    std::string user, password;
    bool known = false;
    void Wipe() {
        OPENSSL_cleanse(user.data(), user.size());
        OPENSSL_cleanse(password.data(), password.size());
        user.clear();
        password.clear();
        known = false;
    }
};

// A password stretched for one salt and cost. It stands for the password
// (a device would take it as such): kept in memory only, never logged,
// wiped with the password it was made from.
struct tag_Stretch {
    bool done = false;
    std::array<uint8_t, PASSWORD_SALT> salt{};
    ScryptCost cost;
    SpakeSecrets secrets;
    bool Fits(const LoginParams& params) const {
        return done && salt == params.salt && cost.logN == params.cost.logN &&
               cost.r == params.cost.r && cost.p == params.cost.p;
    }
    void Wipe() {
        OPENSSL_cleanse(secrets.w0.data(), secrets.w0.size());
        OPENSSL_cleanse(secrets.w1.data(), secrets.w1.size());
        done = false;
    }
};

// What a confirmed login leaves the account's sessions to renew with
// without the password: the device's ticket and the resumption secret
// both sides derived, and the device's lock-out policy as it said it
// inside that login. Kept in memory only, wiped with its account.
struct tag_Resumption {
    bool known = false;
    std::array<uint8_t, RESUME_TICKET> ticket{};
    std::array<uint8_t, RESUME_SECRET> secret{};
    LockoutPolicy policy;
    ~tag_Resumption() { Wipe(); }
    void Wipe() {
        OPENSSL_cleanse(secret.data(), secret.size());
        ticket.fill(0);
        known = false;
    }
};

// The password proofs the SDK sends on its own (renewals that log in with
// the password), held to what the device's lock-out allows a guesser at
// the device itself.
class IProofAllowance {
public:
    // Takes a place for one proof; false when none is left for now.
    virtual bool TakeProof() = 0;
    // The device confirmed that proof: it gave nothing away, and its place
    // is free again.
    virtual void ProofConfirmed() = 0;

protected:
    ~IProofAllowance() = default;
};

// How a login goes, and what came of it.
struct tag_LoginWay {
    // A ticket to renew with first (a renewal), or null.
    const tag_Resumption* resume = nullptr;
    // Whether a login with the password may follow when the device knows
    // no ticket.
    bool password = true;
    // The places for the proof of a renewal's password login; null for the
    // application's own login, which is not limited.
    IProofAllowance* allowance = nullptr;

    bool resumed = false;        // renewed by the ticket, nothing of the password sent
    bool wantsPassword = false;  // the device knew no ticket, and `password` was not set
    bool noAllowance = false;    // a password login ended before its proof: no place
    tag_Resumption issued;       // after a confirmed login: its ticket, secret and policy
};

// A whole login: the connection, the handshake, then the ticket's renewal
// or the password's stretch and its proof, each wait on the device within
// deadline (NowMs; 0 for none beyond the SDK's own). Gives the socket, or -1
// with a login error code. stretch is taken when it fits the device's salt
// and cost, and holds the stretch made otherwise, whatever the outcome.
int LogIn(const tag_Credentials& who, unsigned char* pDevInfo, int& error, tag_SessionKeys& keys,
          int64_t deadline, tag_Stretch& stretch, tag_LoginWay& way);

// Login codes by which the device refuses the account itself: a renewal
// refused so loses its session. Anything else (no connection, a reset, no
// answer, a busy device) fails only the call at hand.
bool DeviceRefusedAccount(int error);

}  // namespace sondel
