// The race_server program: the tests' race server in real time on 127.0.0.1.
// It prints "port N" and then its log, one line each, and ends by itself when its
// scenario is done or its time limit passes (or on SIGINT and SIGTERM).
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/race_server.h"

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int)
{
    stop_requested = 1;
}

static double clock_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help") {
            fputs(race_server_usage(), stdout);
            return 0;
        }
    }
    race_server_options options;
    std::string error;
    if (!race_server_parse_args(args, &options, &error)) {
        fprintf(stderr, "race_server: %s\n%s", error.c_str(), race_server_usage());
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    double start = clock_seconds();
    race_server* server = race_server_open(options, 0);
    if (!server) {
        fprintf(stderr, "race_server: cannot bind 127.0.0.1:%u: %s\n", options.port, strerror(errno));
        return 1;
    }
    printf("port %u\n", race_server_port(server));
    fflush(stdout);
    race_server_log_to(server, stdout);

    double now = 0;
    while (!stop_requested && !race_server_done(server) && now < options.run_for) {
        // Wake for a datagram, or every 5 ms for what falls due.
        pollfd p = {race_server_socket(server), POLLIN, 0};
        poll(&p, 1, 5);
        now = clock_seconds() - start;
        race_server_step(server, now);
        fflush(stdout);
    }
    printf("%.3f end: %s\n", now,
           race_server_done(server) ? "scenario done" : stop_requested ? "signal" : "time limit");
    fflush(stdout);
    race_server_close(server);
    return 0;
}
