// A scripted loopback FTP server for the dialogue tests. It answers the
// commands of the upload job one by one, keeps the files stored over its
// passive data connections in memory by their full path, and misbehaves on request the way
// real servers do: it closes or says more after a transfer, answers a NOOP
// twice, oddly or not at all, answers commands that arrive together out of
// order, refuses a command it should know, or reads one command per read and
// drops what came with it; or it reads a file slowly, or not at all, or
// breaks off a file with a refusal or without a word, in mid-file or once
// the client has written it all; or it reads a file in bursts far apart,
// as a server with an upload rate limit does. Like
// many servers it leaves Nagle's algorithm on:
// each reply is a write of its own, held while an earlier one waits for its
// acknowledgement.
//
// Threads: the accept thread takes connections, each served on a thread of
// its own; m_lock guards m_files, m_commands (m_cond tells of new ones),
// m_events, m_refused, m_answers and m_threads; the counters are atomics.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zantest/loopback.h"

enum class EFtpQuirk {
    NONE,
    CLOSE_AFTER_226,    // closes the control connection right after "226"
    CLOSING_AFTER_226,  // "226", then "421 closing" in a write of its own, then closes
    STRAY_226,          // "226" twice in one write
    STRAY_213_LATER,    // "226"; after its reply to the next command, a stray "213 5"
    NOOP_TWICE,         // two replies to every NOOP, in one write
    ONE_LINE_PER_READ,  // handles the first line of each read, drops the rest
    OUT_OF_ORDER,       // handles (and answers) the first two lines of a read swapped
    SLOW_DATA,          // reads a file at SLOW_DATA_RATE through a small receive window
    DEAF_DATA,          // takes the data connection but never reads it
    FULL_DURING_DATA,   // reads 64 KiB of a file, says "552 disk full", resets the data
    BREAK_DURING_DATA,  // reads 64 KiB of a file, resets the data and says nothing
    // Read none of a file through a small window until told (BreakData:
    // the client has written it all), then reset the data connection and
    // say "552 disk full", or nothing:
    FULL_AFTER_WRITTEN,
    BREAK_AFTER_WRITTEN,
    BURST_DATA,  // reads BURST_BYTES of a file every BURST_GAP_MS through a small window
    // Through a wide receive buffer (WIDE_BUFFER), which takes a whole file
    // in at once and offers the same window whatever the server reads:
    WIDE_SLOW_DATA,  // reads a file at SLOW_DATA_RATE
    WIDE_DEAF_DATA,  // never reads it
    // reads none of a file until told (BreakData), then resets the data
    // connection and says nothing
    WIDE_RESET_WHEN_TOLD,
    // reads 64 KiB of a file through a small window, says "552 disk full"
    // and keeps the data connection open, unread
    FULL_KEEPING_DATA,
    // Each stores the whole file and closes the data connection, then:
    LATE_226,           // says "226" LATE_REPLY_MS later (a slow disk, an upload hook)
    SILENT_AFTER_DATA,  // says nothing until the client closes the control connection
    CLOSE_AFTER_DATA,   // closes the control connection without a word
    RESET_AFTER_DATA,   // resets the control connection
    // Reads the whole file, ends the data connection with a reset, says
    // "226"
    RESET_DATA_THEN_226,
    // Reads a file at SLOW_DATA_RATE through a small window, up to
    // StallAt's bytes, and notes in Events what arrives while it does, in
    // order: "ABOR" on the control connection, and how the data connection
    // ended, "end" (in order) or "reset". Once the data connection ended it
    // says "226" for a file that ended in order, "426" otherwise, then
    // "226" to an ABOR that came meanwhile (as vsftpd, which reads ABOR
    // only once the transfer is over).
    WATCH_DATA,
};

// How long the LATE_226 server takes to answer a stored file.
constexpr int LATE_REPLY_MS = 3000;

// Bytes a second the SLOW_DATA server reads of a file.
constexpr size_t SLOW_DATA_RATE = 128 * 1024;

// The receive buffer the WIDE_* servers ask for (the system may give less,
// and doubles what it gives).
constexpr int WIDE_BUFFER = 4 << 20;

// What the BURST_DATA server reads at a time, and how far apart.
constexpr size_t BURST_BYTES = 16 * 1024;
constexpr int BURST_GAP_MS = 1500;

class CFtpScriptServer {
public:
    // noop: the reply to NOOP ("502 ..." for a server that does not know it,
    // any line at all for one that answers it oddly).
    explicit CFtpScriptServer(EFtpQuirk quirk, std::string noop = "200 ok\r\n")
        : m_quirk(quirk), m_noop(std::move(noop)) {
        m_listen = zantest::ListenLoopback(m_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~CFtpScriptServer() {
        m_stop = true;
        m_accept.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(m_lock);
            threads.swap(m_threads);
        }
        for (auto& t : threads) t.join();
        if (m_listen >= 0) close(m_listen);
    }
    CFtpScriptServer(const CFtpScriptServer&) = delete;
    CFtpScriptServer& operator=(const CFtpScriptServer&) = delete;

    unsigned short Port() const { return m_port; }
    // SIZE for this file name is answered "500", on every connection.
    void Refuse(const std::string& name) {
        std::lock_guard<std::mutex> g(m_lock);
        m_refused.insert(name);
    }
    // command (upper case) is answered with reply, on every connection.
    void Answer(const std::string& command, const std::string& reply) {
        std::lock_guard<std::mutex> g(m_lock);
        m_answers[command] = reply;
    }
    int Connections() const { return m_connections; }
    // The FULL_AFTER_WRITTEN and BREAK_AFTER_WRITTEN servers break off the
    // data connection now.
    void BreakData() { m_breakData = true; }
    // The WATCH_DATA server stops reading a file after this many bytes.
    void StallAt(size_t bytes) { m_stallAt = bytes; }
    // What the WATCH_DATA server saw arrive during its transfers, in order.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    // Reads that brought more than one command line.
    int Together() const { return m_together; }
    int Logins() const { return m_logins; }
    std::map<std::string, std::string> Files() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_files;
    }
    // Every command line handled, in order, each with its line end.
    std::string Commands() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_commands;
    }
    // Waits until the commands handled hold at least size bytes; bounded by
    // a generous safety limit so a broken client fails the test instead of
    // hanging it.
    bool WaitCommands(size_t size) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cond.wait_for(g, std::chrono::seconds(60),
                               [&] { return m_commands.size() >= size; });
    }

private:
    static void Say(int c, const std::string& s) { send(c, s.data(), s.size(), MSG_NOSIGNAL); }

    void AcceptLoop() {
        while (!m_stop && m_listen >= 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            ++m_connections;
            std::lock_guard<std::mutex> g(m_lock);
            m_threads.emplace_back([this, c] { Serve(c); });
        }
    }

    // What one control connection has set up for its next transfer.
    struct tag_Conn {
        std::string dir = "/";
        int data = -1;                // the passive listener
        size_t rest = NOT_RESTARTED;  // the offset REST named
        bool stray = false;           // a stray reply follows the next one
    };
    static constexpr size_t NOT_RESTARTED = SIZE_MAX;
    static constexpr size_t APPENDED = SIZE_MAX - 1;  // APPE: after the file's end

    void Serve(int c) {
        Say(c, "220 ready\r\n");
        std::string in;
        tag_Conn conn;
        char buf[4096];
        bool open = true;
        while (open && !m_stop) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            if (std::count(buf, buf + n, '\n') > 1) ++m_together;
            in.append(buf, (size_t)n);
            size_t eol = in.find('\n');
            if (m_quirk == EFtpQuirk::ONE_LINE_PER_READ && eol != std::string::npos)
                in.erase(eol + 1);
            size_t eol2 = eol == std::string::npos ? eol : in.find('\n', eol + 1);
            if (m_quirk == EFtpQuirk::OUT_OF_ORDER && eol2 != std::string::npos)
                in = in.substr(eol + 1, eol2 - eol) + in.substr(0, eol + 1) + in.substr(eol2 + 1);
            while (open && (eol = in.find('\n')) != std::string::npos) {
                std::string line = in.substr(0, eol + 1);
                in.erase(0, eol + 1);
                const bool stray = conn.stray;
                open = Handle(c, line, conn);
                if (stray && conn.stray) {
                    usleep(5000);
                    Say(c, "213 5\r\n");
                    conn.stray = false;
                }
            }
        }
        if (conn.data >= 0) close(conn.data);
        close(c);
    }

    // Answers one command line; false when the connection ends.
    bool Handle(int c, const std::string& line, tag_Conn& conn) {
        std::string& dir = conn.dir;
        int& data = conn.data;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_commands += line;
            m_cond.notify_all();
        }
        size_t end = line.find_last_not_of("\r\n");
        std::string text = end == std::string::npos ? "" : line.substr(0, end + 1);
        size_t blank = text.find(' ');
        std::string cmd = text.substr(0, blank);
        std::string arg = blank == std::string::npos ? "" : text.substr(blank + 1);
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto answer = m_answers.find(cmd);
            if (answer != m_answers.end()) {
                Say(c, answer->second);
                return true;
            }
        }
        if (cmd == "USER") {
            ++m_logins;
            Say(c, "331 password\r\n");
        } else if (cmd == "PASS") {
            Say(c, "230 in\r\n");
        } else if (cmd == "TYPE") {
            Say(c, "200 binary\r\n");
        } else if (cmd == "PWD") {
            Say(c, "257 \"/\" is cwd\r\n");
        } else if (cmd == "CWD") {
            if (arg == "..")
                dir.erase(dir.rfind('/') ? dir.rfind('/') : 1);
            else
                dir = arg[0] == '/' ? arg : (dir == "/" ? "" : dir) + "/" + arg;
            Say(c, "250 ok\r\n");
        } else if (cmd == "MKD") {
            Say(c, "257 made\r\n");
        } else if (cmd == "NOOP") {
            Say(c, m_quirk == EFtpQuirk::NOOP_TWICE ? m_noop + m_noop : m_noop);
        } else if (cmd == "SIZE") {
            std::lock_guard<std::mutex> g(m_lock);
            auto f = m_files.find(Path(dir, arg));
            if (m_refused.count(arg))
                Say(c, "500 not today\r\n");
            else if (f == m_files.end())
                Say(c, "550 none\r\n");
            else
                Say(c, "213 " + std::to_string(f->second.size()) + "\r\n");
        } else if (cmd == "REST") {
            conn.rest = (size_t)std::stoull(arg);
            Say(c, "350 restarting\r\n");
        } else if (cmd == "PASV") {
            if (data >= 0) close(data);
            unsigned short port = 0;
            data = zantest::ListenLoopback(port);
            if (m_quirk == EFtpQuirk::SLOW_DATA || m_quirk == EFtpQuirk::DEAF_DATA ||
                m_quirk == EFtpQuirk::FULL_DURING_DATA || m_quirk == EFtpQuirk::BREAK_DURING_DATA ||
                m_quirk == EFtpQuirk::FULL_AFTER_WRITTEN ||
                m_quirk == EFtpQuirk::BREAK_AFTER_WRITTEN || m_quirk == EFtpQuirk::BURST_DATA ||
                m_quirk == EFtpQuirk::FULL_KEEPING_DATA || m_quirk == EFtpQuirk::WATCH_DATA) {
                // Inherited by the data connection: what the server does
                // not read stays with the client.
                int small = 4096;
                setsockopt(data, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
            }
            if (m_quirk == EFtpQuirk::WIDE_SLOW_DATA || m_quirk == EFtpQuirk::WIDE_DEAF_DATA ||
                m_quirk == EFtpQuirk::WIDE_RESET_WHEN_TOLD) {
                int wide = WIDE_BUFFER;
                setsockopt(data, SOL_SOCKET, SO_RCVBUF, &wide, sizeof(wide));
            }
            Say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                       std::to_string(port & 0xFF) + ").\r\n");
        } else if (cmd == "STOR" && data >= 0) {
            const size_t rest = conn.rest;
            conn.rest = NOT_RESTARTED;
            return Transfer(c, Path(dir, arg), rest, conn);
        } else if (cmd == "APPE" && data >= 0) {
            conn.rest = NOT_RESTARTED;
            return Transfer(c, Path(dir, arg), APPENDED, conn);
        } else if (cmd == "QUIT") {
            Say(c, "221 bye\r\n");
            return false;
        } else {
            Say(c, "500 what\r\n");
        }
        return true;
    }

    static std::string Path(const std::string& dir, const std::string& name) {
        return (dir == "/" ? "" : dir) + "/" + name;
    }

    // Stores bytes into path: the whole file, from rest on (REST) over what
    // it held, as REST with STOR does on a real server, or after its end.
    void Store(const std::string& path, size_t rest, const std::string& bytes) {
        std::lock_guard<std::mutex> g(m_lock);
        std::string& f = m_files[path];
        if (rest == NOT_RESTARTED || rest == APPENDED) {
            f = rest == APPENDED ? f + bytes : bytes;
            return;
        }
        const std::string tail =
            f.size() > rest + bytes.size() ? f.substr(rest + bytes.size()) : "";
        f.resize(std::min(f.size(), rest));
        f += bytes + tail;
    }

    bool Transfer(int c, const std::string& path, size_t rest, tag_Conn& conn) {
        int& data = conn.data;
        Say(c, "150 go\r\n");
        pollfd p{data, POLLIN, 0};
        int d = poll(&p, 1, 10000) > 0 ? accept(data, nullptr, nullptr) : -1;
        close(data);
        data = -1;
        if (d < 0) {
            Say(c, "425 no data connection\r\n");
            return true;
        }
        if (m_quirk == EFtpQuirk::DEAF_DATA || m_quirk == EFtpQuirk::WIDE_DEAF_DATA) {
            // Until the client gives up and closes the control connection.
            for (;;) {
                pollfd q{c, POLLIN, 0};
                if (m_stop || poll(&q, 1, 20) > 0) break;
            }
            close(d);
            return false;
        }
        if (m_quirk == EFtpQuirk::FULL_AFTER_WRITTEN || m_quirk == EFtpQuirk::BREAK_AFTER_WRITTEN) {
            while (!m_stop && !m_breakData) usleep(1000);
            zantest::ResetOnClose(d);
            close(d);
            if (m_quirk == EFtpQuirk::FULL_AFTER_WRITTEN) Say(c, "552 disk full\r\n");
            WaitOrClosed(c, -1);
            return false;
        }
        if (m_quirk == EFtpQuirk::WIDE_RESET_WHEN_TOLD) {
            while (!m_stop && !m_breakData) usleep(1000);
            // The rest of the file reaches the server's system and is
            // acknowledged meanwhile.
            for (int waited = 0; waited < 500 && !m_stop; waited += 5) usleep(5000);
            zantest::ResetOnClose(d);
            close(d);
            WaitOrClosed(c, -1);
            return false;
        }
        if (m_quirk == EFtpQuirk::FULL_KEEPING_DATA) {
            std::string part;
            char buf[4096];
            ssize_t n;
            while (part.size() < 65536 && (n = recv(d, buf, sizeof(buf), 0)) > 0)
                part.append(buf, (size_t)n);
            Say(c, "552 disk full\r\n");
            WaitOrClosed(c, -1);
            close(d);
            return false;
        }
        if (m_quirk == EFtpQuirk::FULL_DURING_DATA || m_quirk == EFtpQuirk::BREAK_DURING_DATA) {
            std::string part;
            char buf[4096];
            ssize_t n;
            while (part.size() < 65536 && (n = recv(d, buf, sizeof(buf), 0)) > 0)
                part.append(buf, (size_t)n);
            if (m_quirk == EFtpQuirk::FULL_DURING_DATA) Say(c, "552 disk full\r\n");
            linger reset{1, 0};
            setsockopt(d, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            close(d);
            return true;
        }
        if (m_quirk == EFtpQuirk::WATCH_DATA) {
            bool abor = false;
            const bool whole = ReadWatching(c, d, path, rest, abor);
            close(d);
            Say(c, whole ? "226 done\r\n" : "426 broken\r\n");
            if (abor) Say(c, "226 abort done\r\n");
            return true;
        }
        const bool slow = m_quirk == EFtpQuirk::SLOW_DATA || m_quirk == EFtpQuirk::WIDE_SLOW_DATA;
        std::string bytes = slow                               ? ReadSlowly(d)
                            : m_quirk == EFtpQuirk::BURST_DATA ? ReadInBursts(d)
                                                               : ReadAll(d);
        if (m_quirk == EFtpQuirk::RESET_DATA_THEN_226) zantest::ResetOnClose(d);
        close(d);
        Store(path, rest, bytes);
        switch (m_quirk) {
            case EFtpQuirk::CLOSE_AFTER_226:
                Say(c, "226 done\r\n");
                return false;
            case EFtpQuirk::CLOSING_AFTER_226:
                Say(c, "226 done\r\n");
                Say(c, "421 closing\r\n");
                return false;
            case EFtpQuirk::STRAY_226:
                Say(c, "226 done\r\n226 done\r\n");
                return true;
            case EFtpQuirk::STRAY_213_LATER:
                Say(c, "226 done\r\n");
                conn.stray = true;
                return true;
            case EFtpQuirk::LATE_226:
                if (WaitOrClosed(c, LATE_REPLY_MS)) return false;
                Say(c, "226 done\r\n");
                return true;
            case EFtpQuirk::SILENT_AFTER_DATA:
                WaitOrClosed(c, -1);
                return false;
            case EFtpQuirk::CLOSE_AFTER_DATA:
                return false;
            case EFtpQuirk::RESET_AFTER_DATA:
                zantest::ResetOnClose(c);
                return false;
            default:
                Say(c, "226 done\r\n");
                return true;
        }
    }

    // Waits ms (-1: until the test ends); true when the client closed the
    // control connection (or the test ended) first.
    bool WaitOrClosed(int c, int ms) { return zantest::WaitOrClosed(c, ms, m_stop); }

    static std::string ReadAll(int d) {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = recv(d, buf, sizeof(buf), 0)) > 0) bytes.append(buf, (size_t)n);
        return bytes;
    }

    // Reads to the end, never ahead of SLOW_DATA_RATE.
    std::string ReadSlowly(int d) {
        std::string bytes;
        char buf[4096];
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (bytes.size() >= s * SLOW_DATA_RATE) {
                usleep(5000);
                continue;
            }
            ssize_t n = recv(d, buf, sizeof(buf), 0);
            if (n <= 0) break;
            bytes.append(buf, (size_t)n);
        }
        return bytes;
    }

    void Note(const std::string& event) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(event);
    }

    // WATCH_DATA: reads the file at SLOW_DATA_RATE (none past m_stallAt)
    // into path while it watches the control connection for ABOR; true
    // when the data connection ended in order. abor tells whether ABOR
    // came.
    bool ReadWatching(int c, int d, const std::string& path, size_t rest, bool& abor) {
        std::string bytes, control;
        char buf[4096];
        bool whole = false;
        const auto start = std::chrono::steady_clock::now();
        int ctl = c;  // -1 once the client closed it: the data still tells
        while (!m_stop) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool reading = bytes.size() < s * SLOW_DATA_RATE && bytes.size() < m_stallAt;
            // Not reading, the end and a reset still show: an end as a
            // hang-up of the peer's side, a reset as an error.
            pollfd p[2] = {{d, (short)(reading ? POLLIN | POLLRDHUP : POLLRDHUP), 0},
                           {ctl, POLLIN, 0}};
            if (poll(p, 2, 5) <= 0) continue;
            if (p[1].revents) {
                ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0) ctl = -1;
                if (n <= 0) continue;
                control.append(buf, (size_t)n);
                for (size_t eol; (eol = control.find('\n')) != std::string::npos;) {
                    const std::string line = control.substr(0, eol + 1);
                    control.erase(0, eol + 1);
                    {
                        std::lock_guard<std::mutex> g(m_lock);
                        m_commands += line;
                        m_cond.notify_all();
                    }
                    if (line.compare(0, 4, "ABOR") == 0) {
                        abor = true;
                        Note("ABOR");
                    }
                }
            }
            if (p[0].revents & (POLLERR | POLLHUP)) {
                Note("reset");
                break;
            }
            if (!reading && (p[0].revents & POLLRDHUP)) {
                Note("end");
                whole = true;
                break;
            }
            if (!reading || !(p[0].revents & (POLLIN | POLLRDHUP))) continue;
            ssize_t n = recv(d, buf, sizeof(buf), 0);
            if (n > 0) {
                bytes.append(buf, (size_t)n);
                continue;
            }
            Note(n == 0 ? "end" : "reset");
            whole = n == 0;
            break;
        }
        Store(path, rest, bytes);
        return whole;
    }

    // Reads to the end, BURST_BYTES at a time, BURST_GAP_MS apart.
    std::string ReadInBursts(int d) {
        std::string bytes;
        char buf[4096];
        while (!m_stop) {
            size_t burst = 0;
            ssize_t n = 1;
            while (burst < BURST_BYTES &&
                   (n = recv(d, buf, std::min(sizeof(buf), BURST_BYTES - burst), 0)) > 0) {
                bytes.append(buf, (size_t)n);
                burst += (size_t)n;
            }
            if (n <= 0) break;
            for (int waited = 0; waited < BURST_GAP_MS && !m_stop; waited += 5) usleep(5000);
        }
        return bytes;
    }

    EFtpQuirk m_quirk;
    std::string m_noop;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false}, m_breakData{false};
    std::atomic<int> m_connections{0}, m_logins{0}, m_together{0};
    std::atomic<size_t> m_stallAt{SIZE_MAX};
    std::vector<std::string> m_events;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::map<std::string, std::string> m_files;
    std::set<std::string> m_refused;
    std::map<std::string, std::string> m_answers;
    std::string m_commands;
    std::vector<std::thread> m_threads;
    std::thread m_accept;
};
