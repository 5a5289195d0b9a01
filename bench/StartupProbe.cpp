// Measures programs from their start to their first mapped window and to their final pixels
// (the last change of the window's contents, seen through the X Damage extension, before they
// rest for half a second), and their peak memory, on the X display in $DISPLAY (an Xvfb without
// a window manager). Each round runs every program once, starting with a different one each
// round; prints the medians and quartiles of each program, and the ratio of each program to the
// one named first, taken within each round (paired), with the median's 95% confidence interval.
// Usage: startup_probe ROUNDS PROGRAM...
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double firstMap;     // ms
    double finalPixels;  // ms
    double peak;         // KiB
};

double Since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A started program that is ended and reaped however the measurement leaves it: asked to stop
// and waited for when it was measured, killed and waited for on every other way out.
class Child {
public:
    // Starts the program; no child when fork fails.
    static std::optional<Child> Start(const char* program) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "fork: %s\n", std::strerror(errno));
            return std::nullopt;
        }
        if (pid == 0) {
            execl(program, program, static_cast<char*>(nullptr));
            _exit(127);
        }
        return Child(pid);
    }

    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap(nullptr);
        }
    }

    // Whether the program ended on its own, before it was asked to; reaps it if so.
    bool Ended() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ <= 0;
    }

    // Asks the program to stop and waits for it; its peak memory in KiB.
    double Stop() {
        kill(pid_, SIGTERM);
        struct rusage usage = {};
        Reap(&usage);
        return static_cast<double>(usage.ru_maxrss);
    }

private:
    explicit Child(pid_t pid) : pid_(pid) {}

    void Reap(struct rusage* usage) {
        int status = 0;
        while (wait4(pid_, &status, 0, usage) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_;
};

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
    // missed; ends it once its mapped window has rested. Nothing when the program cannot be
    // started, ends by itself, shows no window within 20 s, or the display is lost.
    std::optional<Sample> Measure(const char* program) {
        const auto start = Clock::now();
        std::optional<Child> child = Child::Start(program);
        if (!child) {
            return std::nullopt;
        }
        std::vector<xcb_damage_damage_t> damages;
        const std::optional<Clock::time_point> rested = Watch(start, *child, damages);
        for (const auto damage : damages) {
            xcb_damage_destroy(connection_, damage);
        }
        xcb_flush(connection_);
        if (!rested) {
            return std::nullopt;
        }
        const double peak = child->Stop();
        return Sample{Since(start, mapTime_), Since(start, *rested), peak};
    }

private:
    // The time of the mapped window's last paint, once it has rested.
    std::optional<Clock::time_point> Watch(Clock::time_point start, Child& child,
                                           std::vector<xcb_damage_damage_t>& damages) {
        xcb_window_t mapped = XCB_NONE;
        Clock::time_point lastPaint{};
        for (;;) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                if (xcb_connection_has_error(connection_) || child.Ended()) {
                    return std::nullopt;
                }
                const auto now = Clock::now();
                if (mapped != XCB_NONE && lastPaint != Clock::time_point{} &&
                    now - lastPaint > std::chrono::milliseconds(500)) {
                    return lastPaint;
                }
                if (now - start > std::chrono::seconds(20)) {
                    return std::nullopt;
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
                mapTime_ = now;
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
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    int damageEvent_ = 0;
    Clock::time_point mapTime_{};
};

// The value below which a share q of the sorted values lies (nearest rank).
double Quantile(const std::vector<double>& sorted, double q) {
    const auto rank =
        static_cast<std::size_t>(std::lround(q * static_cast<double>(sorted.size() - 1)));
    return sorted[rank];
}

struct Summary {
    double median, low, high;  // median, and the interval it is quoted with
};

// Median and quartiles.
Summary Spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

// Median and its distribution-free 95% confidence interval: the order statistics that hold the
// true median between them in 95% of samples of this size.
Summary MedianWithConfidence(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    const double reach = std::max(0.0, std::floor((n - 1.96 * std::sqrt(n)) / 2));
    const auto k = static_cast<std::size_t>(reach);
    return {Quantile(values, 0.5), values[k], values[values.size() - 1 - k]};
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    if (rounds < 1) {
        std::fprintf(stderr, "%s: ROUNDS must be 1 or more\n", argv[0]);
        return 2;
    }
    const std::vector<const char*> programs(argv + 2, argv + argc);
    const std::size_t count = programs.size();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Probe probe(connection);
    // samples[program][round]
    std::vector<std::vector<Sample>> samples(count,
                                             std::vector<Sample>(static_cast<std::size_t>(rounds)));
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            const std::size_t i = (static_cast<std::size_t>(round) + turn) % count;
            const std::optional<Sample> sample = probe.Measure(programs[i]);
            if (!sample) {
                std::fprintf(stderr, "%s: no window\n", programs[i]);
                xcb_disconnect(connection);
                return 1;
            }
            samples[i][static_cast<std::size_t>(round)] = *sample;
        }
    }
    xcb_disconnect(connection);

    using Field = double Sample::*;
    const std::pair<const char*, Field> fields[] = {{"first map, ms", &Sample::firstMap},
                                                    {"final pixels, ms", &Sample::finalPixels},
                                                    {"peak memory, MiB", &Sample::peak}};
    const std::string first = std::filesystem::path(programs[0]).filename();
    std::printf(
        "%d rounds; each program's median [quartiles], and its ratio to %s within a\n"
        "round: median (95%% confidence interval of the median) [quartiles]\n",
        rounds, first.c_str());
    for (const auto& [title, field] : fields) {
        const double unit = field == &Sample::peak ? 1024.0 : 1.0;
        std::printf("\n%s\n", title);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<double> values, ratios;
            for (std::size_t round = 0; round < samples[i].size(); ++round) {
                values.push_back(samples[i][round].*field / unit);
                ratios.push_back(samples[i][round].*field / (samples[0][round].*field));
            }
            const Summary value = Spread(values);
            std::printf("  %-16s %8.1f [%.1f-%.1f]",
                        std::filesystem::path(programs[i]).filename().c_str(), value.median,
                        value.low, value.high);
            if (i > 0) {
                const Summary ratio = MedianWithConfidence(ratios);
                const Summary quartiles = Spread(ratios);
                std::printf("   x%.3f (x%.3f-x%.3f) [x%.3f-x%.3f]", ratio.median, ratio.low,
                            ratio.high, quartiles.low, quartiles.high);
            }
            std::printf("\n");
        }
    }
    return 0;
}
