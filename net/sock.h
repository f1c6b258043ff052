// One non-blocking IPv4 datagram socket for the race server client: name
// resolution with a default port, sending and receiving with the peer's
// address. Every call first clears socket_error_text (net/net.h) and a failure
// names itself there. Main thread only.
#pragma once

#include <netinet/in.h>

// A peer's IPv4 address, cleared to zero before it is filled.
struct net_address {
    int length;               // bytes of address in use (sizeof(sockaddr_in))
    sockaddr_in address;      // family AF_INET, port in network byte order
};

// Resolves "host" or "host:port" (the port is what follows the last ':' when
// it reads as a decimal number; otherwise the whole text is the host and
// default_port is used). A port outside 1-65535 is refused. The host may be a
// name or a dotted address; its first IPv4 address is taken. 1 when resolved.
int sock_resolve(net_address* out, const char* text, int default_port);
// A new non-blocking, close-on-exec IPv4 datagram socket, or -1.
int sock_open_udp();
// Sends one datagram; the bytes sent, or -1.
int sock_send_to(int socket, const void* bytes, int length, const net_address* to);
// Takes one waiting datagram (at most size bytes) and its sender's address;
// the bytes received, or -1 when nothing waits or the call failed.
int sock_receive_from(int socket, void* buffer, int size, net_address* from);
// Closes the socket.
void sock_close(int socket);
// Shut-down of the socket layer: POSIX sockets need none, so it only clears
// the error text.
void sock_cleanup();
