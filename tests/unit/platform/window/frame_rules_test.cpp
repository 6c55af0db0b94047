#include "platform/window/frame_rules.h"

#include <gtest/gtest.h>

namespace vantor_desktop::platform {
namespace {

PointerSample at(double x, double y, uint32_t time = 0) { return {x, y, time}; }

TEST(DragThreshold, PassedOnlyBeyondTheThresholdAlongEitherAxis) {
  struct Case {
    double dx, dy;
    bool passed;
  };
  for (const Case& c : {Case{0, 0, false}, Case{8, 0, false}, Case{-8, 8, false}, Case{8.5, 0, true},
                        Case{0, -9, true}, Case{6, 6, false}}) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    EXPECT_EQ(past_drag_threshold(at(100, 100), at(100 + c.dx, 100 + c.dy), 8), c.passed);
  }
}

TEST(MoveArm, ArmedPressStartsTheMoveAtTheFirstMotionPastTheThresholdFromThePressPosition) {
  MoveArm arm;
  arm.press(at(500, 20, 1000), 8);
  EXPECT_FALSE(arm.arm());
  EXPECT_FALSE(arm.motion(at(505, 24, 1010)));
  auto start = arm.motion(at(510, 26, 1020));
  ASSERT_TRUE(start);
  // The pointer keeps its place on the window: the move starts from where it was pressed, at
  // the time of the motion that started it.
  EXPECT_EQ(start->x_root, 500);
  EXPECT_EQ(start->y_root, 20);
  EXPECT_EQ(start->time, 1020u);
  // Once begun, the window manager has the pointer: nothing starts a second move.
  EXPECT_FALSE(arm.motion(at(530, 40, 1030)));
  EXPECT_FALSE(arm.arm());
}

TEST(MoveArm, ARequestThatComesAfterThePointerMovedStartsAtOnce) {
  MoveArm arm;
  arm.press(at(500, 20, 1000), 8);
  EXPECT_FALSE(arm.motion(at(520, 30, 1040)));
  auto start = arm.arm();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->x_root, 500);
  EXPECT_EQ(start->time, 1040u);
}

TEST(MoveArm, NothingStartsWithoutAPressHeldOrWithoutTheRequest) {
  {
    // A click: the release comes before the request (a double click's first press).
    MoveArm arm;
    arm.press(at(500, 20), 8);
    arm.release();
    EXPECT_FALSE(arm.arm());
    EXPECT_FALSE(arm.motion(at(600, 100)));
  }
  {
    // A press the page did not ask to move with (on a button), moved far.
    MoveArm arm;
    arm.press(at(500, 20), 8);
    EXPECT_FALSE(arm.motion(at(600, 100)));
  }
  {
    // An armed press released before the threshold; the next press starts unarmed.
    MoveArm arm;
    arm.press(at(500, 20), 8);
    EXPECT_FALSE(arm.arm());
    arm.release();
    arm.press(at(500, 20), 8);
    EXPECT_FALSE(arm.motion(at(600, 100)));
    EXPECT_FALSE(MoveArm().arm());
  }
}

TEST(FrameRegions, CornersAndEdgesTileTheBorderWithoutOverlap) {
  auto regions = frame_regions(900, 640);
  ASSERT_EQ(regions.size(), 8u);
  auto find = [&](FrameEdge e) {
    for (auto& r : regions)
      if (r.edge == e) return r;
    ADD_FAILURE();
    return FrameRegion{};
  };
  struct Want {
    FrameEdge edge;
    int x, y, w, h;
  };
  for (const Want& w : {Want{FrameEdge::NorthWest, 0, 0, 16, 16}, Want{FrameEdge::North, 16, 0, 868, 6},
                        Want{FrameEdge::NorthEast, 884, 0, 16, 16}, Want{FrameEdge::West, 0, 16, 6, 608},
                        Want{FrameEdge::East, 894, 16, 6, 608}, Want{FrameEdge::SouthWest, 0, 624, 16, 16},
                        Want{FrameEdge::South, 16, 634, 868, 6}, Want{FrameEdge::SouthEast, 884, 624, 16, 16}}) {
    SCOPED_TRACE(static_cast<int>(w.edge));
    auto r = find(w.edge);
    EXPECT_EQ(std::tuple(r.x, r.y, r.width, r.height), std::tuple(w.x, w.y, w.w, w.h));
  }
  // The close button, 46 px wide at the top-right corner of a 40 px bar, keeps its centre.
  const int cx = 900 - 23, cy = 20;
  for (auto& r : regions)
    EXPECT_FALSE(cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height) << static_cast<int>(r.edge);
}

TEST(FrameRegions, TinyWindowsGetNoNegativeSizes) {
  for (auto [w, h] : {std::pair(0, 0), std::pair(10, 3), std::pair(31, 40), std::pair(-5, 20)}) {
    for (auto& r : frame_regions(w, h)) {
      EXPECT_GE(r.width, 0);
      EXPECT_GE(r.height, 0);
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
    }
  }
}

TEST(FrameRegions, WantedOnlyOnAnUndecoratedResizableNormalWindow) {
  EXPECT_TRUE(frame_wanted(false, true, false, false));
  EXPECT_FALSE(frame_wanted(true, true, false, false));
  EXPECT_FALSE(frame_wanted(false, false, false, false));
  EXPECT_FALSE(frame_wanted(false, true, true, false));
  EXPECT_FALSE(frame_wanted(false, true, false, true));
}

}  // namespace
}  // namespace vantor_desktop::platform
