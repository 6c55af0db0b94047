/*
 * Implements, without the toolkit, the threshold test, the MoveArm state machine and the
 * resize-border geometry declared in the header. MoveArm expects press() before motion() or arm();
 * each motion records the latest pointer sample, and a move starts from whichever of motion() or
 * arm() comes second while the button is still held. release() or a started move clears both
 * flags, so later calls return nothing until the next press. The border regions, their eligibility
 * test and their cursor names are plain functions of their arguments and keep no state.
 */
#include "platform/window/frame_rules.h"

#include <algorithm>
#include <cmath>

namespace vantor_desktop::platform {

// Strictly greater and per axis, with no diagonal distance: with a threshold of 8, moving 8 px
// right stays below it and 9 px passes.
bool past_drag_threshold(const PointerSample& from, const PointerSample& to, int threshold) {
  return std::abs(to.x_root - from.x_root) > threshold || std::abs(to.y_root - from.y_root) > threshold;
}

// Clearing armed_ keeps an earlier press's page request from carrying over, and last_ starts at
// the press so an arm() right after it measures zero distance.
void MoveArm::press(PointerSample at, int threshold) {
  held_ = true;
  armed_ = false;
  threshold_ = threshold;
  press_ = at;
  last_ = at;
}

void MoveArm::release() {
  held_ = false;
  armed_ = false;
}

std::optional<MoveStart> MoveArm::motion(PointerSample at) {
  if (!held_) return std::nullopt;
  // The sample is kept even while unarmed, so that a later arm() measures from the latest
  // position.
  last_ = at;
  if (!armed_ || !past_drag_threshold(press_, last_, threshold_)) return std::nullopt;
  return start();
}

std::optional<MoveStart> MoveArm::arm() {
  if (!held_) return std::nullopt;
  armed_ = true;
  if (!past_drag_threshold(press_, last_, threshold_)) return std::nullopt;
  return start();
}

std::optional<MoveStart> MoveArm::start() {
  // The window manager takes the pointer from here on; its release never reaches the window.
  held_ = false;
  // With both flags cleared, further motion() or arm() calls return nothing, so one press starts
  // at most one move.
  armed_ = false;
  return MoveStart{press_.x_root, press_.y_root, last_.time};
}

std::vector<FrameRegion> frame_regions(int width, int height) {
  // Negative sizes count as zero, so every region then has zero size rather than a negative one.
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Corners and bands are capped at half the size so opposite ones never overlap: an 800x600
  // window gets 16 px corners, 6 px bands and a North strip 768 px wide, while a 20 px wide one
  // gets 10 px corners and zero-width North and South strips.
  const int cw = std::min(kFrameCorner, width / 2), ch = std::min(kFrameCorner, height / 2);
  const int bw = std::min(kFrameBand, width / 2), bh = std::min(kFrameBand, height / 2);
  const int mid_w = width - 2 * cw, mid_h = height - 2 * ch;
  return {
      {FrameEdge::NorthWest, 0, 0, cw, ch},
      {FrameEdge::North, cw, 0, mid_w, bh},
      {FrameEdge::NorthEast, width - cw, 0, cw, ch},
      {FrameEdge::West, 0, ch, bw, mid_h},
      {FrameEdge::East, width - bw, ch, bw, mid_h},
      {FrameEdge::SouthWest, 0, height - ch, cw, ch},
      {FrameEdge::South, cw, height - bh, mid_w, bh},
      {FrameEdge::SouthEast, width - cw, height - ch, cw, ch},
  };
}

bool frame_wanted(bool decorated, bool resizable, bool maximized, bool fullscreen) {
  return !decorated && resizable && !maximized && !fullscreen;
}

const char* frame_cursor_name(FrameEdge edge) {
  switch (edge) {
    case FrameEdge::NorthWest: return "nw-resize";
    case FrameEdge::North: return "n-resize";
    case FrameEdge::NorthEast: return "ne-resize";
    case FrameEdge::West: return "w-resize";
    case FrameEdge::East: return "e-resize";
    case FrameEdge::SouthWest: return "sw-resize";
    case FrameEdge::South: return "s-resize";
    case FrameEdge::SouthEast: return "se-resize";
  }
  // Reached only for a value outside the enumeration.
  return "default";
}

}  // namespace vantor_desktop::platform
