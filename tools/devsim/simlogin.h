// The device's side of one login, taken a client frame at a time: the
// simulator's event loop feeds each frame as it arrives, so a connection
// that waits for its client (a password being stretched, or a client that
// fell silent) holds no thread.
#pragma once

#include "simdevice.h"
#include "sondelproto.h"
#include "sondelspake.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

// Threads: one at a time (the event loop, then the thread that ends the
// login and serves the session); the device guards itself.
class CSimLogin {
public:
    enum Step {
        REPLY,  // send the reply, then wait for the client's next frame
        LAST,   // send the reply (a refusal), then end the connection
        DONE,   // the client proved the password or failed to: the reply is the result
        FAIL,   // end the connection without a word
    };
    CSimLogin(CSimDevice& dev, int fd) : m_dev(dev), m_fd(fd) {}
    // An attempt that ends without its proof counts for nothing; a session
    // admitted ends with the login.
    ~CSimLogin();
    CSimLogin(const CSimLogin&) = delete;
    CSimLogin& operator=(const CSimLogin&) = delete;

    // Takes the client's next frame; `reply` gets the frame to send.
    Step OnFrame(const uint8_t* p, size_t n, std::vector<uint8_t>& reply);
    // Whether the client has named its account and so begun a login; until
    // then (silent, or a Hello and nothing more) the connection holds
    // nothing a login needs.
    bool Begun() const { return m_state != AWAIT_HELLO && m_state != AWAIT_START; }
    // After DONE: whether the result admits a session (added to the
    // device's sessions under the connection's socket), and its keys.
    bool Admitted() const { return m_bAdmitted; }
    void SessionKeys(std::array<uint8_t, sondel::KEY_SIZE>& c2s,
                     std::array<uint8_t, sondel::KEY_SIZE>& s2c) const;

private:
    enum State { AWAIT_HELLO, AWAIT_START, AWAIT_SHARE, AWAIT_CONFIRM, ENDED };
    Step Sealed(const std::vector<uint8_t>& msg, Step step, std::vector<uint8_t>& reply);
    // A renewal with a ticket, in place of the account's name: the session
    // resumed (DONE), or the ticket unknown and the login goes on with the
    // password (REPLY), or a refusal said before any proof (LAST).
    Step OnResume(const std::vector<uint8_t>& plain, std::vector<uint8_t>& reply);
    // What the result tells of the device.
    void DevInfo(std::array<uint8_t, sondel::DEVINFO_SIZE>& info) const;

    CSimDevice& m_dev;
    int m_fd;
    State m_state = AWAIT_HELLO;
    sondel::HandshakeKeys m_hs;
    sondel::CSecureChannel m_chan;
    std::string m_strUser;
    bool m_bAttempt = false;  // the share answered, the proof not yet come
    bool m_bAdmitted = false;
    bool m_bResumeTried = false;  // one ticket per connection
    // The SPAKE2+ keys; for a resumed session, its key in `shared`.
    sondel::SpakeResult m_keys;
};

}  // namespace devsim
