// A frame probe preloaded into the game (LD_PRELOAD) by scripts/game-frames:
// it wraps the buffer swap and writes, every half second, one line of
// key=value fields to the file FRAME_PROBE_OUT names:
//   at=<wall clock seconds> fps=<frames a second> main_ms=<the drawing
//   thread's CPU time a frame, the swap left out> swap_ms=<wall time a frame
//   spent in the swap>
// The swap's wall time is mostly the wait for the rasteriser threads to finish
// the frame; main_ms is the game's own work and the driver's setup.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

struct SDL_Window;

namespace {

using swap_function = void (*)(SDL_Window*);

double clock_seconds(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

struct probe {
    swap_function swap = nullptr;
    FILE* out = nullptr;
    bool started = false;
    double period_begin = 0;  // monotonic seconds
    double cpu_after_swap = 0;
    double cpu_sum = 0, swap_sum = 0;
    int frames = 0;
};
probe p;

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    if (!p.swap) p.swap = reinterpret_cast<swap_function>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (!p.started) {
        p.started = true;
        const char* path = getenv("FRAME_PROBE_OUT");
        if (path) p.out = fopen(path, "w");
        p.period_begin = clock_seconds(CLOCK_MONOTONIC);
        p.cpu_after_swap = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    }
    const double cpu_before = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double before = clock_seconds(CLOCK_MONOTONIC);
    if (p.swap) p.swap(window);
    const double after = clock_seconds(CLOCK_MONOTONIC);
    p.cpu_sum += cpu_before - p.cpu_after_swap;
    p.cpu_after_swap = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    p.swap_sum += after - before;
    p.frames++;
    const double period = after - p.period_begin;
    if (period >= 0.5) {
        if (p.out) {
            fprintf(p.out, "at=%.3f fps=%.1f main_ms=%.2f swap_ms=%.2f\n", clock_seconds(CLOCK_REALTIME),
                    p.frames / period, 1000 * p.cpu_sum / p.frames, 1000 * p.swap_sum / p.frames);
            fflush(p.out);
        }
        p.period_begin = after;
        p.frames = 0;
        p.cpu_sum = p.swap_sum = 0;
    }
}
