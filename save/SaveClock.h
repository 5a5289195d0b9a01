// The time a careful save goes by: what time it is, and a pause while another program is in the
// way. A real save runs on the steady clock; a test's clock lets a step be held for seconds in no
// time at all.
#pragma once

#include <chrono>
#include <thread>

namespace vellomir {

class SaveClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~SaveClock() = default;
    virtual TimePoint Now() = 0;
    virtual void Pause(std::chrono::milliseconds pause) = 0;
};

class SteadyClock final : public SaveClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace vellomir
