/*
 * Checks how the main window is sized and placed on its monitor. A table gives
 * main_window_geometry a monitor and compares the four numbers it returns. The other tests run
 * setup_main_window against a FakeApp that hands out a FakeWindow, whose log of calls shows what
 * was done and in which order.
 */
#include "lib/setup_main_window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using quor::main_window_geometry;
using quor::setup_main_window;
using quor::platform::MonitorInfo;
using quor::platform::MonitorQuery;

namespace {

struct GeometryCase {
    MonitorInfo monitor;
    // Expected values are in logical units, after division by the monitor's scale factor.
    double width, height, x, y;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.monitor.width << "x" << c.monitor.height << "@" << c.monitor.scale_factor;
}

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, MatchesTheWorkedValues) {
    const GeometryCase& c = GetParam();
    const auto g = main_window_geometry(c.monitor);
    // The comparison allows for the last bits of rounding, which values such as 590.4 and 88.8
    // need.
    EXPECT_DOUBLE_EQ(g.width, c.width);
    EXPECT_DOUBLE_EQ(g.height, c.height);
    EXPECT_DOUBLE_EQ(g.x, c.x);
    EXPECT_DOUBLE_EQ(g.y, c.y);
}

// In the first row the height is 1080 * 0.75 = 810, the width 810 / 0.6 = 1350, and x is (1920 -
// 1350) / 2 = 285. On 1366x768 that rule would give 960x576, so 1200x720 applies instead. A width
// of 1024 cannot hold 1200, which leaves 1024 - 40 = 984 and a height of 984 * 0.6 = 590.4. The
// last row is halved to 1920x1080 first and equals the first.
INSTANTIATE_TEST_SUITE_P(Monitors, GeometryTest,
                         ::testing::Values(GeometryCase{{1920, 1080, 1.0}, 1350, 810, 285, 135},
                                           GeometryCase{{2560, 1440, 1.0}, 1800, 1080, 380, 180},
                                           GeometryCase{{1366, 768, 1.0}, 1200, 720, 83, 24},
                                           GeometryCase{{1920, 1080, 1.5}, 1200, 720, 40, 0},
                                           GeometryCase{{1024, 768, 1.0}, 984, 590.4, 20, 88.8},
                                           GeometryCase{{3840, 2160, 2.0}, 1350, 810, 285, 135}));

class FakeWindow : public quor::platform::WindowControl {
public:
    // Left as it is, the answer holds neither a monitor nor an error.
    MonitorQuery answer;
    std::vector<std::string> calls;

    MonitorQuery current_monitor() override {
        calls.push_back("monitor");
        return answer;
    }
    void set_size(double w, double h) override { calls.push_back("size " + fmt(w) + "x" + fmt(h)); }
    void set_position(double x, double y) override { calls.push_back("position " + fmt(x) + "," + fmt(y)); }

private:
    // Ten times the value, cut to a whole number, keeps one decimal without a point: 1350 becomes
    // "13500".
    static std::string fmt(double v) { return std::to_string(static_cast<int>(v * 10)); }
};

class FakeApp : public quor::platform::AppHandle {
public:
    // Not owned. Null stands for an application without the window asked for.
    FakeWindow* window = nullptr;
    std::string asked;
    quor::platform::WindowControl* find_window(std::string_view label) override {
        asked = label;
        return window;
    }
};

TEST(SetupMainWindow, SizesBeforeItPlacesTheMainWindow) {
    FakeWindow window;
    window.answer.monitor = MonitorInfo{1920, 1080, 1.0};
    FakeApp app;
    app.window = &window;
    EXPECT_EQ(setup_main_window(app), std::nullopt);
    EXPECT_EQ(app.asked, "main");
    // The whole log is compared, so an extra call or placing before sizing fails the test.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"monitor", "size 13500x8100", "position 2850,1350"}));
}

TEST(SetupMainWindow, KeepsTheWindowWithoutACurrentMonitor) {
    FakeWindow window;
    FakeApp app;
    app.window = &window;
    EXPECT_EQ(setup_main_window(app), std::nullopt);
    EXPECT_EQ(window.calls, std::vector<std::string>{"monitor"});
}

TEST(SetupMainWindow, PassesTheMonitorErrorOnUnchanged) {
    FakeWindow window;
    window.answer.error = "monitor query failed";
    FakeApp app;
    app.window = &window;
    EXPECT_EQ(setup_main_window(app), std::optional<std::string>("monitor query failed"));
    // The query is the only call: after an error the window is neither sized nor moved.
    EXPECT_EQ(window.calls, std::vector<std::string>{"monitor"});
}

TEST(SetupMainWindow, FailsWithoutAMainWindow) {
    FakeApp app;
    // A missing window is thrown, unlike a monitor error, which comes back as the return value.
    try {
        setup_main_window(app);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "main window not found");
    }
}

}  // namespace
