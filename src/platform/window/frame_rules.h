// The rules behind the pointer side of undecorated windows, kept free of the toolkit: when a
// press on the title bar turns into a window move, and where the resize borders lie.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantor_desktop::platform {

// One pointer event as the window sees it: its position on the screen and its time.
struct PointerSample {
  double x_root = 0;
  double y_root = 0;
  uint32_t time = 0;
};

// Whether the pointer has gone further than the desktop's drag threshold from where it was
// pressed, along either axis.
bool past_drag_threshold(const PointerSample& from, const PointerSample& to, int threshold);

// What a window move starts from: the press's position, so that the pointer keeps its place on
// the window, and the time of the motion that started it.
struct MoveStart {
  double x_root = 0;
  double y_root = 0;
  uint32_t time = 0;
};

// A title-bar press does not move the window at once: the page asks for a move ("arms" it),
// and the move begins only while the primary button is still held and once the pointer has
// passed the drag threshold. A release first starts nothing, so the second press of a double
// click reaches the page as such. The page's request may arrive before or after the motion
// that passes the threshold; either order starts the move once.
class MoveArm {
 public:
  void press(PointerSample at, int threshold);
  void release();
  // The move to begin, when this motion begins one.
  std::optional<MoveStart> motion(PointerSample at);
  // The page asks for a move. The move to begin at once, when the pointer has already gone far
  // enough.
  std::optional<MoveStart> arm();

  bool held() const { return held_; }
  bool armed() const { return armed_; }

 private:
  std::optional<MoveStart> start();

  bool held_ = false;
  bool armed_ = false;
  int threshold_ = 0;
  PointerSample press_{};
  PointerSample last_{};
};

// The eight resize borders, in the order of the toolkit's window edges.
enum class FrameEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// The band along each edge, and the larger squares at the corners, in logical pixels. The
// corners stay clear of the centre of the title bar's outermost controls.
inline constexpr int kFrameBand = 6;
inline constexpr int kFrameCorner = 16;

struct FrameRegion {
  FrameEdge edge;
  int x, y, width, height;
};

// Where the borders of a window of this inner size lie: corner squares and edge strips
// between them, none overlapping another and none of negative size.
std::vector<FrameRegion> frame_regions(int width, int height);

// Only a window without the window manager's decorations gets borders of its own, and only
// while it can be resized by hand: not when fixed in size, maximised or full-screen.
bool frame_wanted(bool decorated, bool resizable, bool maximized, bool fullscreen);

// The name of the pointer cursor over a border.
const char* frame_cursor_name(FrameEdge edge);

}  // namespace vantor_desktop::platform
