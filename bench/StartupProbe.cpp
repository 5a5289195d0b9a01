// Measures programs from their start to their first mapped window and to their final pixels
// (the last change of the window's contents, seen through the X Damage extension, before they
// rest for half a second), and their peak memory, on the X display in $DISPLAY (an Xvfb without
// a window manager). Runs the programs in turn, round after round, and prints the medians and
// the ratios to the program named first.
// Usage: startup_probe ROUNDS PROGRAM...
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double firstMap;     // ms
    double finalPixels;  // ms
    double peak;         // KiB
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

class Probe {
public:
    explicit Probe(xcb_connection_t* connection) : connection_(connection) {
        const auto* damage = xcb_get_extension_data(connection, &xcb_damage_id);
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        xcb_discard_reply(connection, xcb_damage_query_version(connection, 1, 1).sequence);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }

    // Starts the program and watches its windows from their creation, so that no paint is
    // missed; ends it once its mapped window has rested.
    bool Measure(const char* program, Sample& sample) {
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(program, program, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::vector<xcb_damage_damage_t> damages;
        xcb_window_t mapped = XCB_NONE;
        Clock::time_point mapTime{}, lastPaint{};
        for (;;) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection_)) {
                    return false;
                }
                const auto now = Clock::now();
                if (mapped != XCB_NONE && lastPaint != Clock::time_point{} &&
                    now - lastPaint > std::chrono::milliseconds(500)) {
                    break;
                }
                if (now - start > std::chrono::seconds(20)) {
                    return false;
                }
                usleep(200);
                continue;
            }
            const auto now = Clock::now();
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const xcb_damage_damage_t damage = xcb_generate_id(connection_);
                xcb_damage_create(connection_, damage, created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                damages.push_back(damage);
                xcb_flush(connection_);
            } else if (type == XCB_MAP_NOTIFY && mapped == XCB_NONE) {
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                mapTime = now;
            } else if (type == damageEvent_) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (damage->drawable == mapped) {
                    lastPaint = now;
                }
                // Take the damage as seen, so that the next change reports again.
                xcb_damage_subtract(connection_, damage->damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection_);
            }
            std::free(event);
        }
        kill(child, SIGTERM);
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        for (const auto damage : damages) {
            xcb_damage_destroy(connection_, damage);
        }
        xcb_flush(connection_);
        sample = {Since(start, mapTime), Since(start, lastPaint),
                  static_cast<double>(usage.ru_maxrss)};
        return true;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    int damageEvent_ = 0;
};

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
    Probe probe(connection);
    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Sample sample{};
            if (!probe.Measure(programs[i], sample)) {
                std::fprintf(stderr, "%s: no window\n", programs[i]);
                return 1;
            }
            samples[i].push_back(sample);
        }
    }
    std::vector<Sample> medians;
    for (const auto& runs : samples) {
        std::vector<double> map, pixels, peak;
        for (const auto& run : runs) {
            map.push_back(run.firstMap);
            pixels.push_back(run.finalPixels);
            peak.push_back(run.peak);
        }
        medians.push_back({Median(map), Median(pixels), Median(peak)});
    }
    std::printf("%d rounds, medians; ratios to %s\n", rounds,
                std::filesystem::path(programs[0]).filename().c_str());
    std::printf("%-16s %18s %20s %20s\n", "", "first map", "final pixels", "peak memory");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Sample& m = medians[i];
        std::printf("%-16s %8.1f ms (x%.2f) %10.1f ms (x%.2f) %10.1f MiB (x%.2f)\n",
                    std::filesystem::path(programs[i]).filename().c_str(), m.firstMap,
                    m.firstMap / medians[0].firstMap, m.finalPixels,
                    m.finalPixels / medians[0].finalPixels, m.peak / 1024,
                    m.peak / medians[0].peak);
    }
    xcb_disconnect(connection);
    return 0;
}
