// The socket layer on loopback: datagrams with their sender, the empty
// receive, address texts with and without a port, and refused ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/net.h"
#include "net/sock.h"

namespace {

// The bound port of a socket, host order.
int bound_port(int s)
{
    sockaddr_in a;
    socklen_t n = sizeof a;
    getsockname(s, (sockaddr*)&a, &n);
    return ntohs(a.sin_port);
}

// Binds s to an ephemeral loopback port.
void bind_loopback(int s)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, (sockaddr*)&a, sizeof a), 0);
}

TEST(Sock, DatagramReachesTheOtherSocketWithTheSendersAddress)
{
    int a = sock_open_udp(), b = sock_open_udp();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    bind_loopback(a);
    bind_loopback(b);

    net_address to;
    ASSERT_EQ(sock_resolve(&to, ("127.0.0.1:" + std::to_string(bound_port(b))).c_str(), 1), 1);
    EXPECT_EQ(sock_send_to(a, "\x02hello", 6, &to), 6);
    EXPECT_STREQ(socket_error_text, "");

    pollfd p = {b, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char buffer[64];
    net_address from;
    ASSERT_EQ(sock_receive_from(b, buffer, sizeof buffer, &from), 6);
    EXPECT_EQ(memcmp(buffer, "\x02hello", 6), 0);
    EXPECT_EQ(from.length, (int)sizeof(sockaddr_in));
    EXPECT_EQ(from.address.sin_family, AF_INET);
    EXPECT_EQ(ntohl(from.address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(from.address.sin_port), bound_port(a));

    // Nothing waits now: -1, and "would block" is no error to show.
    EXPECT_EQ(sock_receive_from(b, buffer, sizeof buffer, &from), -1);
    EXPECT_STREQ(socket_error_text, "");

    // A failed call names its errno; the next call clears it.
    EXPECT_EQ(sock_send_to(-1, "x", 1, &to), -1);
    EXPECT_STREQ(socket_error_text, "EBADF");
    EXPECT_EQ(sock_receive_from(b, buffer, sizeof buffer, &from), -1);
    EXPECT_STREQ(socket_error_text, "");

    sock_close(a);
    sock_close(b);
    sock_cleanup();
}

TEST(Sock, SocketIsNonBlockingAndCloseOnExec)
{
    int s = sock_open_udp();
    ASSERT_GE(s, 0);
    EXPECT_TRUE(fcntl(s, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(s, F_GETFD) & FD_CLOEXEC);
    sock_close(s);
}

TEST(Sock, ResolvesWithAndWithoutPort)
{
    net_address with, without;
    ASSERT_EQ(sock_resolve(&with, "127.0.0.1:19800", 19800), 1);
    ASSERT_EQ(sock_resolve(&without, "127.0.0.1", 19800), 1);
    EXPECT_EQ(memcmp(&with, &without, sizeof with), 0);
    EXPECT_EQ(with.length, (int)sizeof(sockaddr_in));
    EXPECT_EQ(ntohs(with.address.sin_port), 19800);
    EXPECT_EQ(ntohl(with.address.sin_addr.s_addr), INADDR_LOOPBACK);

    // The port is what follows the last ':'.
    ASSERT_EQ(sock_resolve(&with, "127.0.0.1:1234", 1), 1);
    EXPECT_EQ(ntohs(with.address.sin_port), 1234);
    ASSERT_EQ(sock_resolve(&with, "127.0.0.1:65535", 1), 1);
    EXPECT_EQ(ntohs(with.address.sin_port), 65535);
}

TEST(Sock, PortOutOfRangeIsRefused)
{
    // 85336 would wrap to 19800 in 16 bits.
    for (const char* text : {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:85336", "127.0.0.1:-5",
                             "127.0.0.1:99999999999999999999"}) {
        net_address a;
        EXPECT_EQ(sock_resolve(&a, text, 19800), 0) << text;
        EXPECT_EQ(a.length, 0) << text;
    }
}

TEST(Sock, TextWithoutNumericPortIsResolvedWholeAsHostName)
{
    net_address a;
    EXPECT_EQ(sock_resolve(&a, "localhost:abc", 19800), 0);
    // Without a network the resolver may answer that it could not ask.
    EXPECT_TRUE(std::string(socket_error_text) == "EAI_NONAME" || std::string(socket_error_text) == "EAI_AGAIN")
        << socket_error_text;
}

}  // namespace
