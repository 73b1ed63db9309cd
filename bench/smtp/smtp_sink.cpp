// A fast SMTP sink for the SMTP benchmark: accepts every command and every message and throws
// the data away, so the clients and not the server are what is measured.
//
//   bench_smtp_sink [--save DIR] [--tls CERT KEY] [--no-pipelining]
//
// With --tls the EHLO reply offers STARTTLS (with that certificate) and PIPELINING (unless
// --no-pipelining); HELO gets a plain "250 OK" either way. Prints "PORT <n>" once it listens on
// 127.0.0.1 and runs until its standard input closes. With --save every message is written to
// DIR/msg-N.eml (dot-stuffing removed) and its envelope to DIR/msg-N.env (the sender line, then one
// line per recipient).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_saveDir;
int g_messages = 0;
SSL_CTX* g_tls = nullptr;
bool g_pipelining = true;
SSL* g_ssl = nullptr; // the connection being served, once STARTTLS is done

ssize_t readSome(int fd, char* buf, size_t len)
{
    return g_ssl ? SSL_read(g_ssl, buf, int(len)) : ::read(fd, buf, len);
}

bool sendAll(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = g_ssl ? SSL_write(g_ssl, text, int(left)) : ::write(fd, text, left);
        if (n <= 0)
            return false;
        text += n;
        left -= size_t(n);
    }
    return true;
}

void save(const std::string& data, const std::string& envelope)
{
    ++g_messages;
    const std::string base = g_saveDir + "/msg-" + std::to_string(g_messages);
    // Undo dot-stuffing: the saved file is the message itself.
    std::string plain;
    plain.reserve(data.size());
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find("\r\n", pos);
        end = end == std::string::npos ? data.size() : end + 2;
        if (data[pos] == '.')
            ++pos;
        plain.append(data, pos, end - pos);
        pos = end;
    }
    if (FILE* f = std::fopen((base + ".eml").c_str(), "wb")) {
        std::fwrite(plain.data(), 1, plain.size(), f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen((base + ".env").c_str(), "wb")) {
        std::fwrite(envelope.data(), 1, envelope.size(), f);
        std::fclose(f);
    }
}

std::string addressOf(const std::string& line)
{
    const size_t lt = line.find('<');
    const size_t gt = line.find('>', lt == std::string::npos ? 0 : lt);
    if (lt == std::string::npos || gt == std::string::npos)
        return {};
    return line.substr(lt + 1, gt - lt - 1);
}

class Session
{
public:
    explicit Session(int fd) : m_fd(fd) {}
    bool wantsTls() const { return m_startTls; }
    void tlsStarted() { m_startTls = false; }

    // False once the connection is to end.
    bool consume(const char* p, size_t len)
    {
        while (len > 0) {
            if (m_inData) {
                const size_t endAt = findEnd(p, len);
                if (endAt == std::string::npos) {
                    if (!g_saveDir.empty())
                        m_data.append(p, len);
                    remember(p, len);
                    return true;
                }
                if (!g_saveDir.empty()) {
                    m_data.append(p, endAt);
                    // Drop ".\r\n"; the last line keeps its CR LF. A message that ended at
                    // once has nothing to drop but the dot line itself.
                    m_data.resize(m_data.size() >= 3 ? m_data.size() - 3 : 0);
                    save(m_data, m_envelope);
                    m_data.clear();
                }
                p += endAt;
                len -= endAt;
                m_inData = false;
                if (!sendAll(m_fd, "250 OK\r\n"))
                    return false;
                continue;
            }
            m_pending.append(p, len);
            len = 0;
            size_t eol;
            while ((eol = m_pending.find("\r\n")) != std::string::npos) {
                const std::string line = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 2);
                if (!command(line))
                    return false;
                if (m_startTls)
                    return true; // the handshake comes next; nothing may follow in the clear
                if (m_inData) {
                    // What followed DATA in the same read is message data.
                    const std::string rest = std::move(m_pending);
                    m_pending.clear();
                    return consume(rest.data(), rest.size());
                }
            }
        }
        return true;
    }

private:
    bool command(const std::string& line)
    {
        std::string verb = line.substr(0, 4);
        for (char& c : verb)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (verb == "DATA") {
            m_inData = true;
            std::memcpy(m_tail, "\r\n", 2); // so that an empty message ends at its dot line
            m_tailLen = 2;
            return sendAll(m_fd, "354 go ahead\r\n");
        }
        if (verb == "QUIT") {
            sendAll(m_fd, "221 bye\r\n");
            return false;
        }
        if (verb == "EHLO" && g_tls) {
            std::string reply = "250-sink\r\n";
            if (!g_ssl)
                reply += "250-STARTTLS\r\n";
            if (g_pipelining)
                reply += "250-PIPELINING\r\n";
            reply += "250 8BITMIME\r\n";
            return sendAll(m_fd, reply.c_str());
        }
        if (line.size() >= 8 && verb == "STAR" && g_tls && !g_ssl) {
            m_startTls = true;
            return sendAll(m_fd, "220 go ahead\r\n");
        }
        if (verb == "MAIL")
            m_envelope = addressOf(line) + "\n";
        else if (verb == "RCPT")
            m_envelope += addressOf(line) + "\n";
        return sendAll(m_fd, "250 OK\r\n");
    }

    // Index in p just after the end-of-data line, or npos.
    size_t findEnd(const char* p, size_t len) const
    {
        std::string probe(m_tail, m_tailLen);
        probe.append(p, std::min<size_t>(len, 5));
        const size_t inProbe = probe.find("\r\n.\r\n");
        if (inProbe != std::string::npos && inProbe < m_tailLen)
            return inProbe + 5 - m_tailLen;
        const void* hit = memmem(p, len, "\r\n.\r\n", 5);
        return hit ? size_t(static_cast<const char*>(hit) - p) + 5 : std::string::npos;
    }

    void remember(const char* p, size_t len)
    {
        std::string t(m_tail, m_tailLen);
        t.append(p + (len > 4 ? len - 4 : 0), std::min<size_t>(len, 4));
        if (t.size() > 4)
            t.erase(0, t.size() - 4);
        std::memcpy(m_tail, t.data(), t.size());
        m_tailLen = t.size();
    }

    int m_fd;
    bool m_startTls = false;
    bool m_inData = false;
    std::string m_pending;
    std::string m_data;
    std::string m_envelope;
    char m_tail[4] = {0, 0, 0, 0};
    size_t m_tailLen = 0;
};

void serve(int fd)
{
    if (!sendAll(fd, "220 sink ready\r\n"))
        return;
    Session session(fd);
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = readSome(fd, buf.data(), buf.size());
        if (n <= 0 || !session.consume(buf.data(), size_t(n)))
            return;
        if (session.wantsTls()) {
            g_ssl = SSL_new(g_tls);
            SSL_set_fd(g_ssl, fd);
            if (SSL_accept(g_ssl) != 1)
                return;
            session.tlsStarted();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            g_saveDir = argv[i + 1];
        if (std::strcmp(argv[i], "--no-pipelining") == 0)
            g_pipelining = false;
        if (std::strcmp(argv[i], "--tls") == 0 && i + 2 < argc) {
            g_tls = SSL_CTX_new(TLS_server_method());
            if (SSL_CTX_use_certificate_chain_file(g_tls, argv[i + 1]) != 1 ||
                SSL_CTX_use_PrivateKey_file(g_tls, argv[i + 2], SSL_FILETYPE_PEM) != 1) {
                ERR_print_errors_fp(stderr);
                return 1;
            }
        }
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("bench_smtp_sink");
        return 1;
    }
    socklen_t alen = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &alen);
    std::printf("PORT %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    pollfd fds[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            char c;
            if (::read(0, &c, 1) <= 0)
                return 0;
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            serve(fd);
            if (g_ssl) {
                SSL_shutdown(g_ssl);
                SSL_free(g_ssl);
                g_ssl = nullptr;
            }
            ::close(fd);
        }
    }
}
