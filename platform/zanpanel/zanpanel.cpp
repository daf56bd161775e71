// Threads: every API call runs on its caller's thread; each started view
// has a reading thread, which reads the stream and keeps only the newest
// picture that has come (Latest), and a drawing thread, which decodes that
// picture and calls the window's present callback; the reading thread calls
// the stopped callback when the view ends by itself. Each logout runs on a
// thread of its own (LogOutLater), so that closing a view never waits for its
// device, nor one device's logout for another's.
// s_lock guards the panel table and the reference count; a panel's m_lock
// guards its size and its views' failures; a view's other fields are
// written by API calls (one at a time per panel, under the panel's
// m_apiLock) while its threads are not running, except the stop and
// no-picture flags and the statistics, which are atomic.
#include "zanpanel.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// libjpeg needs stdio's FILE declared first.
#include <jpeglib.h>
// The message codes, for the warning of a picture that ends early.
#include <jerror.h>

#include "sondel.h"
#include "sondelproto.h"
#include "zansocket.h"
#include "zanthread.h"
#include "zantime.h"

namespace {

constexpr int MAX_VIEWS = 4;
// The SDK's command wait (5 s) for the query of the HTTP port.
constexpr int SDK_COMMAND_WAIT = -1;
// The whole opening exchange on the HTTP port (connect, request, answer
// head) ends within the SDK's own time-out: a device that accepts and
// never answers must not hold the caller longer.
constexpr int64_t OPEN_WAIT_MS = 5000;
// A started view that brings no picture for this long has stopped: a device
// gone without closing the connection (unplugged, its link down) leaves it
// open and silent for as long as the system keeps it.
constexpr int64_t NO_PICTURE_MS = 5000;
constexpr size_t MAX_HEAD = 8192;
constexpr size_t MAX_FRAME = 8u << 20;
// The largest picture decoded (3840 x 2160): what a panel can show of a
// camera stream. A header may claim far more in a few hundred bytes, and a
// progressive picture holds all of its coefficients at once.
constexpr uint64_t MAX_FRAME_PIXELS = 3840ull * 2160ull;
// What libjpeg may take for one picture beyond the decoded rows.
constexpr long MAX_DECODER_MEMORY = 96l << 20;

void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
};

void OnJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// A picture whose data ends early would be shown grey from the cut on.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && err->mgr.msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

// A JPEG picture as RGB; false for anything that does not decode whole or
// is larger than MAX_FRAME_PIXELS. With a target size the picture is
// decoded scaled down by libjpeg as far as it stays at least that large.
bool DecodeJpeg(const uint8_t* data, size_t size, int targetW, int targetH,
                std::vector<uint8_t>& rgb, int& w, int& h) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = [](j_common_ptr) {};
    err.mgr.emit_message = OnJpegMessage;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = MAX_DECODER_MEMORY;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > MAX_FRAME_PIXELS) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    if (targetW > 0 && targetH > 0) {
        for (unsigned d = 8; d > 1; d /= 2) {
            if (cinfo.image_width / d >= static_cast<unsigned>(targetW) &&
                cinfo.image_height / d >= static_cast<unsigned>(targetH)) {
                cinfo.scale_denom = d;
                break;
            }
        }
    }
    jpeg_start_decompress(&cinfo);
    w = static_cast<int>(cinfo.output_width);
    h = static_cast<int>(cinfo.output_height);
    rgb.resize(static_cast<size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return !err.truncated;
}

// Each target pixel takes the source pixel it falls on; a target row that
// falls on the same source row as the one above is a copy of it.
void ScaleNearest(const std::vector<uint8_t>& in, int w, int h, int tw, int th,
                  std::vector<uint8_t>& out) {
    const size_t rowBytes = static_cast<size_t>(tw) * 3;
    out.resize(rowBytes * th);
    std::vector<size_t> from(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x)
        from[x] = static_cast<size_t>(static_cast<int64_t>(x) * w / tw) * 3;
    int lastSy = -1;
    for (int y = 0; y < th; ++y) {
        uint8_t* dst = &out[static_cast<size_t>(y) * rowBytes];
        const int sy = static_cast<int>(static_cast<int64_t>(y) * h / th);
        if (sy == lastSy) {
            std::memcpy(dst, dst - rowBytes, rowBytes);
            continue;
        }
        lastSy = sy;
        const uint8_t* src = &in[static_cast<size_t>(sy) * w * 3];
        for (int x = 0; x < tw; ++x, dst += 3) {
            const uint8_t* p = src + from[x];
            dst[0] = p[0];
            dst[1] = p[1];
            dst[2] = p[2];
        }
    }
}

struct View {
    long login = 0;
    ZANPANEL_FAILURE failure{};
    CZanSocketTCP sock;
    std::string buffer;  // bytes read past what was used
    std::thread thread;
    std::atomic<bool> stop{false};
    // Set by the drawing thread: pictures came, none of them decoded, for
    // NO_PICTURE_MS.
    std::atomic<bool> noPicture{false};
    bool open = false;
    // The opening under way, whose SDK calls a close ends (guarded by the
    // panel's m_lock), and whether one did; openStop ends its HTTP exchange.
    SONDEL_STOP* opening = nullptr;
    bool openingEnded = false;
    std::atomic<bool> openStop{false};
    std::atomic<unsigned long long> received{0}, shown{0}, bad{0}, skipped{0};
};

// The newest picture of a started view that has come and is not yet taken
// for drawing: the reading thread puts each picture here, over one still
// waiting; the drawing thread takes it.
struct Latest {
    std::mutex lock;
    std::condition_variable wake;
    std::string jpeg;
    int64_t arrived = 0;  // when it came (ms, CZanTime)
    bool waiting = false;
    bool done = false;  // the reading thread has ended
};

// The logouts of closed views, each made on a thread of its own at once: a
// device that does not answer holds up no caller and no other device's
// logout. The SDK waits at most 1 s for a logout's answer, so the process's
// exit, which waits for the logouts under way, waits that long at most
// however many devices are silent.
void LogOutLater(long login) {
    static CZanThreadGroup s_logouts;
    s_logouts.Run([login] { SondelLogout(login); });
}

struct Panel {
    ZANPANEL_WINDOW window{};
    std::mutex m_lock;
    int width = 0, height = 0;
    std::mutex m_apiLock;
    View views[MAX_VIEWS];
};

std::mutex s_lock;
int s_refs = 0;
int s_nextPanel = 1;
std::map<int, std::shared_ptr<Panel>> s_panels;

std::shared_ptr<Panel> Find(int panel) {
    std::lock_guard lock(s_lock);
    const auto it = s_panels.find(panel);
    return it == s_panels.end() ? nullptr : it->second;
}

enum class ReadResult { FOUND, SILENT, ENDED };

// Reads until `end` is in the buffer (bounded): SILENT once a deadline (0:
// none) has passed, ENDED on error, stop, a closed connection or past the
// limit.
ReadResult ReadUntil(View& v, const std::string& end, size_t limit, int64_t deadline = 0) {
    char chunk[16384];
    while (v.buffer.find(end) == std::string::npos) {
        if (v.buffer.size() > limit || v.stop || v.openStop) return ReadResult::ENDED;
        uint32_t slice = 500;
        if (deadline != 0) {
            const int64_t left = deadline - static_cast<int64_t>(CZanTime::GetTimeMS());
            if (left <= 0) return ReadResult::SILENT;
            if (left < slice) slice = static_cast<uint32_t>(left);
        }
        const int n = v.sock.Recv(chunk, sizeof chunk, slice);
        if (n == ZAN_SOCKET_ERR_TIMEOUT) continue;
        if (n <= 0) return ReadResult::ENDED;
        v.buffer.append(chunk, static_cast<size_t>(n));
    }
    return ReadResult::FOUND;
}

// What is left of a deadline, at least 1 ms (a socket wait of 0 would take
// its own default).
uint32_t LeftOf(int64_t deadline) {
    const int64_t left = deadline - static_cast<int64_t>(CZanTime::GetTimeMS());
    return left > 1 ? static_cast<uint32_t>(left) : 1u;
}

// Reads until count bytes are in the buffer: SILENT once the deadline has
// passed, ENDED on error, stop or a closed connection.
ReadResult ReadBytes(View& v, size_t count, int64_t deadline) {
    char chunk[65536];
    while (v.buffer.size() < count) {
        if (v.stop) return ReadResult::ENDED;
        const int64_t left = deadline - static_cast<int64_t>(CZanTime::GetTimeMS());
        if (left <= 0) return ReadResult::SILENT;
        const int n =
            v.sock.Recv(chunk, sizeof chunk, static_cast<uint32_t>(std::min<int64_t>(left, 500)));
        if (n == ZAN_SOCKET_ERR_TIMEOUT) continue;
        if (n <= 0) return ReadResult::ENDED;
        v.buffer.append(chunk, static_cast<size_t>(n));
    }
    return ReadResult::FOUND;
}

// Decodes and presents the newest picture that has come, until the
// reading thread ends. A picture that does not decode is counted and
// dropped; when pictures keep coming and none of them has decoded for
// NO_PICTURE_MS the view has no picture, as a silent one.
void Draw(Panel* panel, View* v, Latest* latest) {
    std::vector<uint8_t> rgb, scaled;
    std::string jpeg;
    int64_t goodArrived = static_cast<int64_t>(CZanTime::GetTimeMS());
    for (;;) {
        int64_t arrived = 0;
        {
            std::unique_lock lock(latest->lock);
            latest->wake.wait(lock, [latest] { return latest->done || latest->waiting; });
            if (latest->done) return;
            jpeg.swap(latest->jpeg);
            arrived = latest->arrived;
            latest->waiting = false;
        }
        int w = 0, h = 0, tw, th;
        {
            std::lock_guard lock(panel->m_lock);
            tw = panel->width;
            th = panel->height;
        }
        if (!DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), tw, th, rgb, w,
                        h)) {
            ++v->bad;
            if (arrived - goodArrived >= NO_PICTURE_MS) {
                v->noPicture = true;
                ::shutdown(v->sock.GetHandle(), SHUT_RDWR);  // ends the reading thread
                return;
            }
            continue;
        }
        goodArrived = arrived;
        const std::vector<uint8_t>* picture = &rgb;
        if (tw > 0 && th > 0 && (tw != w || th != h)) {
            ScaleNearest(rgb, w, h, tw, th, scaled);
            picture = &scaled;
            w = tw;
            h = th;
        }
        if (panel->window.present) panel->window.present(panel->window.user, picture->data(), w, h);
        ++v->shown;
    }
}

// Reads the stream as fast as it comes, so the device never waits for the
// window, and hands the newest picture to the drawing thread; plays until
// stopped, or until the stream ends or brings no picture for NO_PICTURE_MS
// (counted from the last picture that came, however long the drawing
// takes); then says why and tells the window.
void Play(Panel* panel, View* v) {
    Latest latest;
    std::thread drawer([panel, v, &latest] { Draw(panel, v, &latest); });
    int64_t due = static_cast<int64_t>(CZanTime::GetTimeMS()) + NO_PICTURE_MS;
    ReadResult r = ReadResult::ENDED;
    while (!v->stop) {
        // One part: its headers, then Content-Length bytes of JPEG.
        r = ReadUntil(*v, "\r\n\r\n", MAX_HEAD, due);
        if (r != ReadResult::FOUND) break;
        const size_t headEnd = v->buffer.find("\r\n\r\n");
        std::string head = v->buffer.substr(0, headEnd);
        v->buffer.erase(0, headEnd + 4);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("content-length:");
        unsigned long length = 0;
        r = ReadResult::ENDED;  // a part of no known length ends the stream's form
        if (at == std::string::npos || std::sscanf(head.c_str() + at + 15, "%lu", &length) != 1 ||
            length > MAX_FRAME)
            break;
        r = ReadBytes(*v, length, due);
        if (r != ReadResult::FOUND) break;
        ++v->received;
        const int64_t now = static_cast<int64_t>(CZanTime::GetTimeMS());
        due = now + NO_PICTURE_MS;
        {
            std::lock_guard lock(latest.lock);
            if (latest.waiting) ++v->skipped;
            latest.jpeg.assign(v->buffer, 0, length);
            latest.arrived = now;
            latest.waiting = true;
        }
        latest.wake.notify_one();
        v->buffer.erase(0, length);
    }
    if (v->noPicture) r = ReadResult::SILENT;
    // A stream that ended or broke its form lets the device know at once.
    ::shutdown(v->sock.GetHandle(), SHUT_RDWR);
    {
        std::lock_guard lock(latest.lock);
        latest.done = true;
    }
    latest.wake.notify_one();
    // Told before the drawing thread is joined: a window that is slow to
    // take a picture does not hold back the news.
    if (!v->stop) {
        {
            std::lock_guard lock(panel->m_lock);
            v->failure = {r == ReadResult::SILENT ? ZANPANEL_FAIL_NO_PICTURE : ZANPANEL_FAIL_ENDED,
                          0};
        }
        if (panel->window.stopped)
            panel->window.stopped(panel->window.user, static_cast<int>(v - panel->views));
    }
    drawer.join();
}

void StopView(View& v) {
    if (!v.thread.joinable()) return;
    v.stop = true;
    if (v.sock.IsOpen()) ::shutdown(v.sock.GetHandle(), SHUT_RDWR);
    v.thread.join();
}

void CloseView(View& v) {
    StopView(v);
    if (v.sock.IsOpen()) v.sock.Close();
    if (v.login != 0) LogOutLater(v.login);
    v.login = 0;
    v.buffer.clear();
    v.open = false;
}

// Ends the opening of a view under way on another thread, so that a close
// need not wait out the device's waits: the opening gives up and returns.
void EndOpening(Panel& p, View& v) {
    std::lock_guard lock(p.m_lock);
    if (v.opening == nullptr) return;
    v.openingEnded = true;
    v.openStop = true;
    SondelStop(v.opening);
}

void EndOpening(Panel& p) {
    for (View& v : p.views) EndOpening(p, v);
}

void SetFailure(Panel& p, View& v, const ZANPANEL_FAILURE& failure) {
    std::lock_guard lock(p.m_lock);
    v.failure = failure;
}

View* ViewOf(Panel& p, int view) {
    return view >= 0 && view < MAX_VIEWS ? &p.views[view] : nullptr;
}

// Reads the text of one credential up to its end marker, undoing the
// doubling; pos moves past the marker.
bool ReadPart(const std::string& s, size_t& pos, bool user, std::string& out, char& ended) {
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '@' || (user && c == ':')) {
            if (pos + 1 < s.size() && s[pos + 1] == c) {
                out += c;
                pos += 2;
                continue;
            }
            ended = c;
            ++pos;
            return true;
        }
        out += c;
        ++pos;
    }
    return false;
}

}  // namespace

extern "C" {

int ZanPanelParseAddress(const char* address, ZANPANEL_ADDRESS* out) {
    if (address == nullptr || out == nullptr) return -4;
    const std::string s(address);
    const std::string scheme = "kivi://";
    if (s.compare(0, scheme.size(), scheme) != 0) return -4;
    size_t pos = scheme.size();
    std::string user, password;
    char ended = 0;
    if (!ReadPart(s, pos, true, user, ended)) return -4;
    if (ended == ':' && (!ReadPart(s, pos, false, password, ended) || ended != '@')) {
        Wipe(password);
        return -4;
    }
    char host[64] = {0};
    int port = 0, stream = 0, consumed = 0;
    const std::string rest = s.substr(pos);
    const int n = std::sscanf(rest.c_str(), "%63[0-9.]:%d/mode=real&idc=1&ids=%d%n", host, &port,
                              &stream, &consumed);
    const bool ok = n == 3 && static_cast<size_t>(consumed) == rest.size() && port > 0 &&
                    port <= 65535 && user.size() < sizeof out->user &&
                    password.size() < sizeof out->password;
    if (ok) {
        std::memset(out, 0, sizeof *out);
        std::memcpy(out->user, user.data(), user.size());
        std::memcpy(out->password, password.data(), password.size());
        std::memcpy(out->host, host, sizeof out->host);
        out->port = port;
        out->stream = stream;
    }
    Wipe(password);
    return ok ? 0 : -4;
}

int ZanPanelInitialize(const char*) {
    std::lock_guard lock(s_lock);
    ++s_refs;
    return 0;
}

int ZanPanelInvalidate(void) {
    std::map<int, std::shared_ptr<Panel>> gone;
    {
        std::lock_guard lock(s_lock);
        if (s_refs == 0) return -7;
        if (--s_refs > 0) return 0;
        gone.swap(s_panels);
    }
    for (auto& [id, panel] : gone) EndOpening(*panel);
    for (auto& [id, panel] : gone) {
        std::lock_guard api(panel->m_apiLock);
        for (View& v : panel->views) CloseView(v);
    }
    return 0;
}

int ZanPanelCreate(int* panelOut, void* window, int, int, int) {
    if (panelOut == nullptr || window == nullptr) return -4;
    auto panel = std::make_shared<Panel>();
    panel->window = *static_cast<const ZANPANEL_WINDOW*>(window);
    std::lock_guard lock(s_lock);
    if (s_refs == 0) return -7;
    const int id = s_nextPanel++;
    s_panels[id] = panel;
    *panelOut = id;
    return 0;
}

int ZanPanelDestroy(int id) {
    std::shared_ptr<Panel> panel;
    {
        std::lock_guard lock(s_lock);
        const auto it = s_panels.find(id);
        if (it == s_panels.end()) return -7;
        panel = it->second;
        s_panels.erase(it);
    }
    EndOpening(*panel);
    std::lock_guard api(panel->m_apiLock);
    for (View& v : panel->views) CloseView(v);
    return 0;
}

int ZanPanelSetSize(int id, int width, int height) {
    const auto panel = Find(id);
    if (!panel) return -7;
    if (width < 0 || height < 0) return -4;
    std::lock_guard lock(panel->m_lock);
    panel->width = width;
    panel->height = height;
    return 0;
}

int ZanPanelViewOpen(int id, int view, const char* address) {
    const auto panel = Find(id);
    if (!panel) return -7;
    std::lock_guard api(panel->m_apiLock);
    View* v = ViewOf(*panel, view);
    if (v == nullptr) return -4;
    if (v->open) return -7;
    SetFailure(*panel, *v, {});
    ZANPANEL_ADDRESS a{};
    if (ZanPanelParseAddress(address, &a) != 0) return -4;
    const auto fail = [&panel, v](int step, int loginError = 0) {
        SetFailure(*panel, *v, {step, loginError});
        return -1;
    };
    // A close on another thread ends this opening (EndOpening): its SDK
    // calls, under this stop, and its HTTP exchange give up at once.
    struct Opening {
        Panel& p;
        View& v;
        SONDEL_STOP* stop = SondelStopCreate();
        Opening(Panel& panel, View& view) : p(panel), v(view) {
            std::lock_guard lock(p.m_lock);
            v.opening = stop;
            v.openingEnded = false;
            v.openStop = false;
            SondelStopUse(stop);
        }
        ~Opening() {
            SondelStopUse(nullptr);
            {
                std::lock_guard lock(p.m_lock);
                v.opening = nullptr;
                v.openStop = false;
            }
            SondelStopFree(stop);
        }
        bool Ended() {
            std::lock_guard lock(p.m_lock);
            return v.openingEnded;
        }
    } opening(*panel, *v);
    unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
    int error = 0;
    const long login = SondelLogin(a.host, a.port, a.user, a.password, info, &error, 0, nullptr);
    std::memset(a.password, 0, sizeof a.password);
    if (login == 0 && opening.Ended()) return -7;
    if (login == 0) return fail(ZANPANEL_FAIL_LOGIN, error);
    // The stream is served on the device's HTTP port.
    std::vector<char> ports(sondel::CFG_NETPORTS_SIZE, 0);
    unsigned long returned = 0;
    if (SondelGetConfig(login, sondel::CFG_NETPORTS, -1, ports.data(), ports.size(), &returned,
                        SDK_COMMAND_WAIT, 0, nullptr) != 1) {
        LogOutLater(login);
        return opening.Ended() ? -7 : fail(ZANPANEL_FAIL_NO_ANSWER);
    }
    const uint32_t http =
        sondel::GetLE32(reinterpret_cast<const uint8_t*>(ports.data()) + sondel::CFG_NETPORTS_HTTP);
    v->login = login;
    v->buffer.clear();
    v->stop = false;
    v->noPicture = false;
    v->received = v->shown = v->bad = v->skipped = 0;
    // A port that refuses or ends the exchange refuses the stream; one that
    // stays silent is a device that did not answer.
    int step = ZANPANEL_FAIL_STREAM;
    bool ok = http > 0 && http <= 65535;
    const int64_t deadline = static_cast<int64_t>(CZanTime::GetTimeMS()) + OPEN_WAIT_MS;
    if (ok) {
        const int r = v->sock.OpenEx(a.host, static_cast<unsigned short>(http), LeftOf(deadline));
        if (r == ZAN_SOCKET_ERR_TIMEOUT) step = ZANPANEL_FAIL_NO_ANSWER;
        ok = r == 0;
    }
    if (ok) {
        const std::string request = "GET /live?ids=" + std::to_string(a.stream) +
                                    " HTTP/1.0\r\nHost: " + a.host + "\r\n\r\n";
        const int r =
            v->sock.Send(request.data(), static_cast<int>(request.size()), LeftOf(deadline));
        if (r == ZAN_SOCKET_ERR_TIMEOUT) step = ZANPANEL_FAIL_NO_ANSWER;
        ok = r == static_cast<int>(request.size());
    }
    if (ok) {
        const ReadResult r = ReadUntil(*v, "\r\n\r\n", MAX_HEAD, deadline);
        if (r == ReadResult::SILENT) step = ZANPANEL_FAIL_NO_ANSWER;
        ok = r == ReadResult::FOUND;
    }
    if (ok) {
        const size_t end = v->buffer.find("\r\n\r\n");
        std::string head = v->buffer.substr(0, end);
        v->buffer.erase(0, end + 4);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ok = head.rfind("http/1.", 0) == 0 && head.find(" 200 ") != std::string::npos &&
             head.find("multipart/x-mixed-replace") != std::string::npos;
    }
    if (!ok) {
        CloseView(*v);
        return opening.Ended() ? -7 : fail(step);
    }
    v->open = true;
    return 0;
}

int ZanPanelViewFailure(int id, int view, ZANPANEL_FAILURE* failure) {
    const auto panel = Find(id);
    if (!panel) return -7;
    std::lock_guard api(panel->m_apiLock);
    View* v = ViewOf(*panel, view);
    if (v == nullptr || failure == nullptr) return -4;
    std::lock_guard lock(panel->m_lock);
    *failure = v->failure;
    return 0;
}

int ZanPanelViewStart(int id, int view) {
    const auto panel = Find(id);
    if (!panel) return -7;
    std::lock_guard api(panel->m_apiLock);
    View* v = ViewOf(*panel, view);
    if (v == nullptr) return -4;
    if (!v->open || v->thread.joinable()) return -7;
    v->stop = false;
    Panel* p = panel.get();
    v->thread = std::thread([p, v] { Play(p, v); });
    return 0;
}

int ZanPanelViewStop(int id, int view) {
    const auto panel = Find(id);
    if (!panel) return -7;
    std::lock_guard api(panel->m_apiLock);
    View* v = ViewOf(*panel, view);
    if (v == nullptr) return -4;
    StopView(*v);
    return 0;
}

int ZanPanelViewClose(int id, int view) {
    const auto panel = Find(id);
    if (!panel) return -7;
    View* v = ViewOf(*panel, view);
    if (v == nullptr) return -4;
    EndOpening(*panel, *v);
    std::lock_guard api(panel->m_apiLock);
    CloseView(*v);
    return 0;
}

int ZanPanelViewStats(int id, int view, ZANPANEL_STATS* stats) {
    const auto panel = Find(id);
    if (!panel) return -7;
    View* v = ViewOf(*panel, view);
    if (v == nullptr || stats == nullptr) return -4;
    stats->framesReceived = v->received;
    stats->framesShown = v->shown;
    stats->framesBad = v->bad;
    stats->framesSkipped = v->skipped;
    return 0;
}

}  // extern "C"
