// The program: start-up, the main loop, shut-down.
#include "shell/main_loop.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    const int status = startup_program_start(argc, argv);
    if (status == startup_run_loop) main_loop();
    if (status == startup_run_loop || status == startup_shut_down) return startup_program_shut_down();
    return status;
}
