// POSIX datagram sockets for the race server client, and the symbolic names of
// their failures: errno names ("ECONNREFUSED") and the resolver's EAI names.
#include "net/sock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/net.h"

static void sock_clear_error() { socket_error_text[0] = 0; }

// Names errno code e; an interrupted call and one that would block are no
// failure worth showing and give no text.
static void sock_record_errno(int e)
{
    if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK) return;
    const char* name = strerrorname_np(e);
    if (name)
        snprintf(socket_error_text, sizeof socket_error_text, "%s", name);
    else
        snprintf(socket_error_text, sizeof socket_error_text, "%d", e);
}

// Names a getaddrinfo result code.
static void sock_record_resolver(int code, int saved_errno)
{
    static const struct {
        int code;
        const char* name;
    } names[] = {
        {EAI_ADDRFAMILY, "EAI_ADDRFAMILY"}, {EAI_AGAIN, "EAI_AGAIN"},       {EAI_BADFLAGS, "EAI_BADFLAGS"},
        {EAI_FAIL, "EAI_FAIL"},             {EAI_FAMILY, "EAI_FAMILY"},     {EAI_MEMORY, "EAI_MEMORY"},
        {EAI_NODATA, "EAI_NODATA"},         {EAI_NONAME, "EAI_NONAME"},     {EAI_SERVICE, "EAI_SERVICE"},
        {EAI_SOCKTYPE, "EAI_SOCKTYPE"},     {EAI_OVERFLOW, "EAI_OVERFLOW"},
    };
    if (code == EAI_SYSTEM) {
        sock_record_errno(saved_errno);
        return;
    }
    for (const auto& n : names)
        if (n.code == code) {
            snprintf(socket_error_text, sizeof socket_error_text, "%s", n.name);
            return;
        }
    snprintf(socket_error_text, sizeof socket_error_text, "%d", code);
}

// The port after the last ':' of text, when that part reads as a decimal
// number (leading blanks and a sign allowed, trailing characters ignored):
// 1 and *port set; 0 when there is no such number.
static int sock_port_suffix(const char* text, long* port, size_t* host_length)
{
    const char* colon = strrchr(text, ':');
    if (!colon) return 0;
    const char* digits = colon + 1;
    char* end;
    errno = 0;
    long value = strtol(digits, &end, 10);
    if (end == digits) return 0;
    if (errno == ERANGE) value = -1;  // out of any port's range
    *port = value;
    *host_length = (size_t)(colon - text);
    return 1;
}

int sock_resolve(net_address* out, const char* text, int default_port)
{
    sock_clear_error();
    memset(out, 0, sizeof *out);
    if (!text) return 0;
    long port = default_port;
    size_t host_length = strlen(text);
    sock_port_suffix(text, &port, &host_length);
    // A port that 16 bits cannot hold would reach some other port: refused.
    if (port < 1 || port > 65535) return 0;
    char* host = (char*)malloc(host_length + 1);
    if (!host) return 0;
    memcpy(host, text, host_length);
    host[host_length] = 0;

    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    errno = 0;
    int code = getaddrinfo(host, nullptr, &hints, &found);
    int saved_errno = errno;
    free(host);
    if (code != 0) {
        sock_record_resolver(code, saved_errno);
        return 0;
    }
    int ok = 0;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            memcpy(&out->address, a->ai_addr, sizeof(sockaddr_in));
            ok = 1;
            break;
        }
    freeaddrinfo(found);
    if (!ok) return 0;
    out->address.sin_family = AF_INET;
    out->address.sin_port = htons((uint16_t)port);
    out->length = (int)sizeof(sockaddr_in);
    return 1;
}

int sock_open_udp()
{
    sock_clear_error();
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        sock_record_errno(errno);
        return -1;
    }
    return s;
}

int sock_send_to(int socket, const void* bytes, int length, const net_address* to)
{
    sock_clear_error();
    if (length < 0) {
        sock_record_errno(EINVAL);
        return -1;
    }
    ssize_t n = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL, (const sockaddr*)&to->address,
                       sizeof(sockaddr_in));
    if (n < 0) {
        sock_record_errno(errno);
        return -1;
    }
    return (int)n;
}

int sock_receive_from(int socket, void* buffer, int size, net_address* from)
{
    sock_clear_error();
    memset(from, 0, sizeof *from);
    if (size < 0) {
        sock_record_errno(EINVAL);
        return -1;
    }
    socklen_t length = sizeof(sockaddr_in);
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_DONTWAIT, (sockaddr*)&from->address, &length);
    if (n < 0) {
        sock_record_errno(errno);
        return -1;
    }
    from->length = (int)length;
    return (int)n;
}

void sock_close(int socket)
{
    sock_clear_error();
    if (socket >= 0 && close(socket) != 0) sock_record_errno(errno);
}

void sock_cleanup() { sock_clear_error(); }
