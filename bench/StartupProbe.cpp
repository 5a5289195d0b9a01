// Measures how long programs take from start to their first mapped window, and their peak
// memory, on the X display in $DISPLAY (an Xvfb without a window manager). Runs the programs
// in turn, several rounds, and prints the median of each and the ratios to the first.
// Usage: startup_probe ROUNDS PROGRAM...
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    double milliseconds;
    long peakKilobytes;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts the program, waits for the first window mapped on the root, then ends it.
bool Measure(xcb_connection_t* connection, const char* program, Sample& sample) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    bool mapped = false;
    while (!mapped) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (event == nullptr) {
            return false;
        }
        mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
    }
    const auto end = std::chrono::steady_clock::now();
    // Let it finish its first paint before taking its peak memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    sample = {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const std::vector<const char*> programs(argv + 2, argv + argc);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::vector<std::vector<double>> times(programs.size()), memory(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Sample sample{};
            if (!Measure(connection, programs[i], sample)) {
                std::fprintf(stderr, "%s: no window\n", programs[i]);
                return 1;
            }
            times[i].push_back(sample.milliseconds);
            memory[i].push_back(static_cast<double>(sample.peakKilobytes));
        }
    }
    const double baseTime = Median(times[0]);
    const double baseMemory = Median(memory[0]);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const double time = Median(times[i]);
        const double peak = Median(memory[i]);
        std::printf("%-20s first window %6.1f ms (x%.2f)   peak memory %6.0f KiB (x%.2f)\n",
                    std::filesystem::path(programs[i]).filename().c_str(), time, time / baseTime,
                    peak, peak / baseMemory);
    }
    xcb_disconnect(connection);
    return 0;
}
