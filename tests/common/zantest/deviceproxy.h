// A loopback TCP proxy in front of a simulated device, for tests of a
// device that is away or hung: it listens on an address the test takes from
// its CAddressBlock (port picked by the system) and forwards each connection
// to the device, or meets it as such a device would.
//
// Threads: the proxy's own thread accepts and forwards every connection;
// m_lock guards m_mode, m_links, m_nDropAfter, m_nHoldAfter,
// m_nDropAfterClient, m_nSlowFrames, m_nSlowMs, m_nDelayMs, m_rough, m_random
// and the drop requests, and is held while a round of forwarding is carried out, so a mode set (or
// a drop asked for) applies to every byte handled after the call returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zantest {

class CDeviceProxy {
public:
    enum Mode {
        PASS,    // forward both ways
        REFUSE,  // reset each new connection at once; held ones go on
        HANG,    // take new connections, and forward nothing, new or held
    };
    CDeviceProxy(const std::string& listenIp, const std::string& deviceIp,
                 unsigned short devicePort);
    ~CDeviceProxy();
    CDeviceProxy(const CDeviceProxy&) = delete;
    CDeviceProxy& operator=(const CDeviceProxy&) = delete;

    // Whether it listens.
    bool Ok() const { return m_listen >= 0; }
    const std::string& Ip() const { return m_strIp; }
    unsigned short Port() const { return m_nPort; }

    void SetMode(Mode mode);
    // Ends every connection held now (both sides); returns once they are.
    void Drop();
    // The next connection is ended (both sides) right after the device's
    // frame number `frames` (length-prefixed, as the device protocol frames
    // them) has been passed to the client.
    void DropAfterDeviceFrames(int frames);
    // The next connection is ended (both sides) right after the client's
    // frame number `frames` has been passed to the device.
    void DropAfterClientFrames(int frames);
    // On the next connection, once the client's frame number `frames` has
    // been passed to the device, nothing more of the device's reaches the
    // client until the device ends the connection, which then ends the
    // client's too: an answer lost on the way.
    void HoldDeviceAfterClientFrames(int frames);
    // What the device sends reaches the client ms later (0: at once), as
    // over a slow link; held bytes go on in order, and are lost when the
    // connection ends. Not with DropAfterDeviceFrames on the same link.
    void SetAnswerDelay(int ms);
    // On every connection from now, the device's first `frames` frames
    // reach the client ms later (behind them, the rest as SetAnswerDelay
    // says): a link slow for its first exchanges alone. 0 frames: none.
    void SetFirstAnswersDelay(int frames, int ms);
    // A rough link, on every connection from now: after each frame that
    // passes, either way, the connection ends with probability cutChance
    // (both sides; a frame of the device's ends it once it reached the
    // client), and each frame of the device's reaches the client a delay
    // drawn from minMs to maxMs later, in order. cutChance 0 and maxMs 0:
    // a plain link again. Not with the other delays or cuts.
    void SetRoughLink(double cutChance, int minMs, int maxMs, unsigned seed);
    // Connections taken since the start, in any mode.
    int Accepted() const { return m_nAccepted.load(); }
    // Connections that DropAfterClientFrames ended or
    // HoldDeviceAfterClientFrames held, their client's frame passed.
    int ClientFramesCut() const { return m_nClientCuts.load(); }

private:
    // Counts the length-prefixed frames of one direction.
    struct Frames {
        int done = 0;
        std::string head;  // a frame header begun
        size_t bodyLeft = 0;
        // Takes n bytes; gives how many of them end with frame number
        // `upTo` (all n when it does not end among them).
        size_t Take(const char* p, size_t n, int upTo);
    };
    struct Link {
        int client = -1;
        int device = -1;          // -1 when taken in HANG mode
        int dropAfter = 0;        // device frames to pass before ending; 0 never
        int holdAfter = 0;        // client frames to pass before holding the device's; 0 never
        int dropAfterClient = 0;  // client frames to pass before ending; 0 never
        int slowFrames = 0;       // the device's first frames held back slowMs
        int slowMs = 0;
        Frames early;  // the device's frames, counted for slowFrames
        bool holding = false;
        Frames fromDevice, fromClient;
        // The device's bytes held back by the answer delay: when each is due.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed;
        bool deviceEnded = false;  // with bytes still delayed
        // The rough link's delay of the device's frame under way, and the
        // last one's, which the next is not due before.
        std::chrono::steady_clock::time_point frameDue{}, lastDue{};
        bool inFrame = false;
    };
    struct Rough {
        double cutChance = 0;
        int minMs = 0, maxMs = 0;
        bool On() const { return cutChance > 0 || maxMs > 0; }
    };
    void Run();
    void Accept();
    // Forward's rough link: the bytes read, frame by frame.
    bool ForwardRough(Link& link, bool fromClient, const char* buf, size_t n);
    // Passes what one side sent; false when the link ends.
    bool Forward(Link& link, bool fromClient);
    // Passes the delayed bytes that are due; false when the link ends.
    bool PassDelayed(Link& link);
    static void CloseLink(Link& link);

    std::string m_strIp;
    std::string m_strDeviceIp;
    unsigned short m_nDevicePort;
    int m_listen = -1;
    unsigned short m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nAccepted{0};
    std::atomic<int> m_nClientCuts{0};
    std::mutex m_lock;
    std::condition_variable m_dropped;
    Mode m_mode = PASS;
    std::vector<Link> m_links;
    int m_nDropAfter = 0;
    int m_nHoldAfter = 0;
    int m_nDropAfterClient = 0;
    int m_nSlowFrames = 0, m_nSlowMs = 0;
    int m_nDelayMs = 0;
    Rough m_rough;
    std::mt19937 m_random;
    uint64_t m_nDropAsked = 0, m_nDropDone = 0;
    std::thread m_thread;
};

}  // namespace zantest
