// The drawings, by id group. Coordinates are grid units; strokes are the
// standard width unless a heavier mark is wanted.

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "arvel_kit/icons.hpp"

namespace arvel_kit::icons {
namespace {

// Angles are in radians and y grows downward, so 0 points right, pi/2 points down, and a growing
// angle turns clockwise on screen.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kW = 1.42f;  // the standard stroke

// The array holds x, y pairs, so N counts floats and must be even: six floats make three points.
template <std::size_t N>
void poly(const IconFrame& f, const float (&p)[N], float radius = 0.38f) {
  polyline(f, p, N / 2, radius);
}

// Both ends of a line rotated about (10, 10) by `a`, from radius r0 to r1.
void spoke(const IconFrame& f, float a, float r0, float r1) {
  line(f, 10.0f + r0 * std::cos(a), 10.0f + r0 * std::sin(a), 10.0f + r1 * std::cos(a), 10.0f + r1 * std::sin(a), kW);
}

void magnifier(const IconFrame& f, float r, float from) {
  circle(f, 8.6f, 8.6f, r);
  line(f, from, from, 17.0f, 17.0f, kW);
}

// A curved arrow: a stem, a half turn and a tail; mirrored for redo.
void turn_arrow(const IconFrame& f, bool mirror) {
  // Reflects about x = 10, so 7.2 becomes 12.8.
  auto x = [mirror](float v) { return mirror ? 20.0f - v : v; };
  const float head[] = {x(7.2f), 4.6f, x(3.6f), 8.2f, x(7.2f), 11.8f};
  polyline(f, head, 3, 0.38f);
  line(f, x(3.8f), 8.2f, x(12.0f), 8.2f, kW);
  if (mirror) {
    // Moving the centre alone would leave the bulge on the right. Running from the top to -3 pi/2
    // passes through -pi, so the half turn bulges left. In both forms 11.9 - 3.7 = 8.2 and 11.9 +
    // 3.7 = 15.6 meet the stem and the tail.
    arc(f, 12, x(12.0f), 11.9f, 3.7f, -kPi / 2.0f, -3.0f * kPi / 2.0f);
  } else {
    arc(f, 12, 12.0f, 11.9f, 3.7f, -kPi / 2.0f, kPi / 2.0f);
  }
  line(f, x(12.0f), 15.6f, x(7.0f), 15.6f, kW);
}

}  // namespace

// The painters from here on share one contract: true once the icon is drawn, false with nothing
// drawn for an id that has no case.
bool paint_0_29(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 0: {  // house
      static constexpr float roof[] = {3, 9.2f, 10, 3, 17, 9.2f};
      // One path traces the walls and the doorway. It is left open at the top, where the walls
      // begin just under the slope of the roof.
      static constexpr float body[] = {5, 8, 5, 16.8f, 8.6f, 16.8f, 8.6f, 12, 11.4f, 12, 11.4f, 16.8f, 15, 16.8f, 15, 8};
      poly(f, roof);
      poly(f, body);
      return true;
    }
    case 1:  // search
      magnifier(f, 5.1f, 12.3f);
      return true;
    case 4: {  // chevron up
      static constexpr float p[] = {5, 12.5f, 10, 7.5f, 15, 12.5f};
      poly(f, p);
      return true;
    }
    case 5: {  // chevron down
      static constexpr float p[] = {5, 7.5f, 10, 12.5f, 15, 7.5f};
      poly(f, p);
      return true;
    }
    case 10: {  // arrow right
      static constexpr float head[] = {11.4f, 5.2f, 16.2f, 10, 11.4f, 14.8f};
      line(f, 3.5f, 10, 16.2f, 10, kW);
      poly(f, head);
      return true;
    }
    // The shaft starts at 8.2, inside the bracket arms that end at 9, so the arrow seems to come
    // from within.
    case 28: {  // quit: an arrow leaving an open bracket
      static constexpr float bracket[] = {9, 3.4f, 4, 3.4f, 4, 16.6f, 9, 16.6f};
      static constexpr float head[] = {13.6f, 6.6f, 17, 10, 13.6f, 13.4f};
      poly(f, bracket, 0.9f);
      line(f, 8.2f, 10, 16.8f, 10, kW);
      poly(f, head);
      return true;
    }
    default: return false;
  }
}

bool paint_30_49(Icon icon, const IconFrame& f) {
  switch (icon) {
    // Only the top layer is a full outline; the lower two show just their front edges, each 3.4
    // units further down, as if covered by the layer above.
    case 43: {  // backing track: three stacked layers
      static constexpr float top[] = {10, 3, 17, 6.6f, 10, 10.2f, 3, 6.6f};
      static constexpr float mid[] = {3, 10, 10, 13.6f, 17, 10};
      static constexpr float low[] = {3, 13.4f, 10, 17, 17, 13.4f};
      polygon(f, top, 4, 0.38f);
      poly(f, mid);
      poly(f, low);
      return true;
    }
    // The plus is centred on the lens at 8.6, not on the grid: 6.2 and 11 both lie 2.4 away. Zoom
    // out repeats the lens and the horizontal stroke, so keep the two in step.
    case 44:  // zoom in
      magnifier(f, 5.2f, 12.4f);
      line(f, 8.6f, 6.2f, 8.6f, 11, kW);
      line(f, 6.2f, 8.6f, 11, 8.6f, kW);
      return true;
    case 45:  // zoom out
      magnifier(f, 5.2f, 12.4f);
      line(f, 6.2f, 8.6f, 11, 8.6f, kW);
      return true;
    // The four ticks cross the ring: the upper one runs from y 2.2 to 6 and the rim is at 4.4.
    case 46:  // follow playback: crosshair
      circle(f, 10, 10, 5.6f);
      line(f, 10, 2.2f, 10, 6, kW);
      line(f, 10, 14, 10, 17.8f, kW);
      line(f, 2.2f, 10, 6, 10, kW);
      line(f, 14, 10, 17.8f, 10, kW);
      dot(f, 10, 10, 0.9f);
      return true;
    default: return false;
  }
}

bool paint_74_99(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 74:  // plus
      line(f, 10, 4, 10, 16, kW);
      line(f, 4, 10, 16, 10, kW);
      return true;
    case 75:  // minus
      line(f, 4, 10, 16, 10, kW);
      return true;
    case 76:  // close
      line(f, 5, 5, 15, 15, kW);
      line(f, 15, 5, 5, 15, kW);
      return true;
    case 77:  // undo
    case 78:  // redo
      turn_arrow(f, icon == 78);
      return true;
    case 79: {  // copy: two overlapping rounded rectangles
      // An open path that stops at x = 7 and y = 7, where the front sheet's edges lie, so no line
      // of the rear sheet shows through the front one.
      static constexpr float back[] = {12.8f, 7, 12.8f, 3.4f, 3.4f, 3.4f, 3.4f, 12.8f, 7, 12.8f};
      // Rectangles are given by two opposite corners, not by a corner and a size.
      rect_stroked_mid(f, 7, 7, 16.6f, 16.6f, 1.6f);
      poly(f, back, 0.9f);
      return true;
    }
    case 81: {  // delete: trash can
      static constexpr float lid[] = {7.6f, 5.4f, 7.6f, 3.2f, 12.4f, 3.2f, 12.4f, 5.4f};
      // Open at the top; the rim line at y 5.4 closes it and also carries the handle.
      static constexpr float can[] = {5.2f, 5.4f, 6.1f, 16.8f, 13.9f, 16.8f, 14.8f, 5.4f};
      line(f, 3.6f, 5.4f, 16.4f, 5.4f, kW);
      poly(f, lid);
      poly(f, can, 0.6f);
      line(f, 8.6f, 8.6f, 8.6f, 13.6f, kW);
      line(f, 11.4f, 8.6f, 11.4f, 13.6f, kW);
      return true;
    }
    case 82: {  // edit: pencil
      static constexpr float body[] = {13.2f, 3.6f, 16.4f, 6.8f, 7.4f, 15.8f, 3.6f, 16.4f, 4.2f, 12.6f};
      polygon(f, body, 5, 0.38f);
      // Runs parallel to the pencil's blunt end and touches both long sides, marking off the end
      // piece.
      line(f, 11.2f, 5.6f, 14.4f, 8.8f, kW);
      return true;
    }
    case 93: {  // refresh
      static constexpr float head[] = {15.3f, 2.7f, 15.3f, 6.4f, 11.6f, 6.4f};
      // Sweeps about 295 degrees and leaves the gap on the right. The arc ends near (15.2, 6.3),
      // so the corner of the arrowhead at (15.3, 6.4) has to move with the radius or the end
      // angle.
      arc(f, 20, 10, 10, 6.4f, 0.52f, 5.66f);
      poly(f, head);
      return true;
    }
    case 98: {  // appearance: a palette outline from arcs, with paint dots
      std::vector<float> pts;
      // Appends n + 1 points, both ends included. An a1 below a0 makes the arc run backward.
      auto arc_points = [&](float cx, float cy, float r, float a0, float a1, int n) {
        for (int i = 0; i <= n; ++i) {
          const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
          pts.push_back(cx + r * std::cos(a));
          pts.push_back(cy + r * std::sin(a));
        }
      };
      arc_points(10, 10, 7.2f, 0.62f, 2.0f * kPi - 0.1f, 24);  // the rim, round from lower right
      // The falling angle makes this arc bend into the palette, opposite to the rim. The ends of
      // the two arcs do not coincide; straight edges of the polygon join them.
      arc_points(14.6f, 11.6f, 2.3f, -0.9f, -kPi - 0.6f, 6);   // the thumb notch, back toward the start
      polygon(f, pts.data(), pts.size() / 2, 0.38f);
      dot(f, 6.4f, 8.4f, 1.05f);
      dot(f, 9.4f, 5.9f, 1.05f);
      dot(f, 13.1f, 6.6f, 1.05f);
      dot(f, 6.9f, 12.4f, 1.05f);
      return true;
    }
    case 99:  // accent colour: a swatch drop
      circle(f, 10, 10, 6.4f);
      dot(f, 10, 10, 3.6f);
      return true;
    default: return false;
  }
}

bool paint_100_130(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 100:  // quantize: three vertical sliders
      // Each pair is a track's x and the y of its knob.
      for (auto [x, k] : {std::pair{5.0f, 12.4f}, std::pair{10.0f, 7.0f}, std::pair{15.0f, 10.6f}}) {
        line(f, x, 3.4f, x, 16.6f, kW);
        dot(f, x, k, 2.0f);
      }
      return true;
    // The quantize drawing with its axes swapped: here a pair is the track's y and the knob's x.
    case 101:  // workflow: three horizontal sliders
      for (auto [y, k] : {std::pair{5.0f, 12.4f}, std::pair{10.0f, 7.0f}, std::pair{15.0f, 10.6f}}) {
        line(f, 3.4f, y, 16.6f, y, kW);
        dot(f, k, y, 2.0f);
      }
      return true;
    case 102: {  // stems: a waveform of five bars
      const std::array<float, 5> half = {2.0f, 4.6f, 6.6f, 4.0f, 2.4f};
      for (std::size_t i = 0; i < half.size(); ++i) {
        // Bars stand at x 4, 7, 10, 13 and 16, mirrored about y = 10; the tallest spans 3.4 to
        // 16.6.
        const float x = 4.0f + 3.0f * static_cast<float>(i);
        line(f, x, 10 - half[i], x, 10 + half[i], kW);
      }
      return true;
    }
    case 104: {  // play
      static constexpr float p[] = {6, 3.8f, 16.2f, 10, 6, 16.2f};
      polygon_filled(f, p, 3, 1.0f);
      return true;
    }
    case 105:  // pause
      rect_filled(f, 5.2f, 4, 8.6f, 16, 1.0f);
      rect_filled(f, 11.4f, 4, 14.8f, 16, 1.0f);
      return true;
    case 106:  // stop
      rect_filled(f, 4.8f, 4.8f, 15.2f, 15.2f, 1.5f);
      return true;
    case 108: {  // jump to start
      static constexpr float p[] = {16, 4.4f, 7.8f, 10, 16, 15.6f};
      rect_filled(f, 4, 4.4f, 6.2f, 15.6f, 0.8f);
      polygon_filled(f, p, 3, 0.9f);
      return true;
    }
    // Mirrors jump to start about x = 10: the tip at 7.8 becomes 12.2 and the bar from 4 to 6.2
    // becomes 13.8 to 16. Change both together.
    case 109: {  // jump to end
      static constexpr float p[] = {4, 4.4f, 12.2f, 10, 4, 15.6f};
      polygon_filled(f, p, 3, 0.9f);
      rect_filled(f, 13.8f, 4.4f, 16, 15.6f, 0.8f);
      return true;
    }
    // The lower arrow is the upper one turned by half a circle about (10, 10), so (3.8, 11.6)
    // becomes (16.2, 8.4). Each path ends at the tip of its own head.
    case 112: {  // loop: two arrows chasing each other
      static constexpr float top[] = {3.8f, 11.6f, 3.8f, 5.4f, 14.8f, 5.4f};
      static constexpr float top_head[] = {12.4f, 3.0f, 14.8f, 5.4f, 12.4f, 7.8f};
      static constexpr float low[] = {16.2f, 8.4f, 16.2f, 14.6f, 5.2f, 14.6f};
      static constexpr float low_head[] = {7.6f, 12.2f, 5.2f, 14.6f, 7.6f, 17.0f};
      poly(f, top, 1.2f);
      poly(f, top_head);
      poly(f, low, 1.2f);
      poly(f, low_head);
      return true;
    }
    // Stems stand just inside the right edge of their heads, 6.1 + 2.0 = 8.1 against 7.9. Heads
    // and stem tops both rise by 1.6, so the stems are equally long and the beam runs parallel to
    // the heads. Its stroke is heavier than the standard one.
    case 115:  // score file: two beamed notes
      dot(f, 6.1f, 14.8f, 2.0f);
      dot(f, 14.1f, 13.2f, 2.0f);
      line(f, 7.9f, 14.6f, 7.9f, 4.8f, kW);
      line(f, 15.9f, 13.0f, 15.9f, 3.2f, kW);
      line(f, 7.9f, 4.8f, 15.9f, 3.2f, 1.95f);
      return true;
    case 116: {  // master output: speaker with sound waves
      static constexpr float p[] = {3.4f, 7.6f, 6.6f, 7.6f, 10.4f, 4.2f, 10.4f, 15.8f, 6.6f, 12.4f, 3.4f, 12.4f};
      polygon(f, p, 6, 0.6f);
      // Both waves are centred on the speaker's mouth at x 10.4, not on the grid's centre.
      arc(f, 8, 10.4f, 10, 3.2f, -0.8f, 0.8f);
      arc(f, 12, 10.4f, 10, 6.0f, -0.85f, 0.85f);
      return true;
    }
    case 124: {  // metronome with its pendulum
      static constexpr float p[] = {7.4f, 3.2f, 12.6f, 3.2f, 16, 16.8f, 4, 16.8f};
      polygon(f, p, 4, 0.9f);
      // The ends lie on the slanted sides at this height, so a change to the body's outline moves
      // them too. The pendulum starts on this bar and its tip reaches past the right side.
      line(f, 4.9f, 13.2f, 15.1f, 13.2f, kW);
      line(f, 10, 13.2f, 14.0f, 6.0f, kW);
      return true;
    }
    default: return false;
  }
}

bool paint_131_152(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 131: {  // check mark
      static constexpr float p[] = {4, 10.2f, 8, 14.2f, 16, 6};
      poly(f, p);
      return true;
    }
    case 132:  // information
      circle(f, 10, 10, 7.2f);
      dot(f, 10, 6.6f, 0.9f);
      line(f, 10, 9.4f, 10, 14, kW);
      return true;
    case 133: {  // warning
      static constexpr float p[] = {10, 2.9f, 17.5f, 16.3f, 2.5f, 16.3f};
      polygon(f, p, 3, 1.45f);
      line(f, 10, 8.2f, 10, 12.1f, kW);
      dot(f, 10, 14.3f, 0.85f);
      return true;
    }
    // Shares the ring of the information icon with the mark turned over: the stroke is above and
    // the dot below.
    case 134:  // error
      circle(f, 10, 10, 7.2f);
      line(f, 10, 6.2f, 10, 11.2f, kW);
      dot(f, 10, 13.8f, 0.9f);
      return true;
    case 139: {  // success: check mark in a circle
      static constexpr float p[] = {6.6f, 10.2f, 9, 12.6f, 13.6f, 7.8f};
      circle(f, 10, 10, 7.2f);
      poly(f, p);
      return true;
    }
    default: return false;
  }
}

// No id in this range has a drawing, so the answer is false for each of them.
bool paint_153_176(Icon, const IconFrame&) { return false; }

bool paint_177_194(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 177: {  // drums: pulse line
      static constexpr float p[] = {2.4f, 10, 6.4f, 10, 8.4f, 4.8f, 11.6f, 15.2f, 13.6f, 10, 17.6f, 10};
      poly(f, p);
      return true;
    }
    case 183:  // practice speed: a gauge
      // From pi to 2 pi the arc passes over the top. It ends at x 3 and 17, where the two short
      // uprights continue it downward.
      arc(f, 16, 10, 11.8f, 7.0f, kPi, 2.0f * kPi);
      line(f, 3.0f, 11.8f, 3.0f, 14.6f, kW);
      line(f, 17.0f, 11.8f, 17.0f, 14.6f, kW);
      line(f, 10, 11.8f, 13.4f, 7.4f, kW);
      dot(f, 10, 11.8f, 1.3f);
      return true;
    default: return false;
  }
}

bool paint_195_212(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 195: {  // settings: gear
      std::vector<float> pts;
      pts.reserve(64);
      // Eight teeth of four points each make 32 points, the 64 floats reserved above. Within a
      // tooth the angle only grows, from root to tip and back to root, so the outline does not
      // cross itself; the polygon's straight edges bridge the gaps between teeth.
      for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * kPi / 4.0f;
        for (auto [da, r] : {std::pair{-0.215f, 5.45f}, std::pair{-0.145f, 7.35f}, std::pair{0.145f, 7.35f},
                             std::pair{0.215f, 5.45f}}) {
          pts.push_back(10.0f + r * std::cos(a + da));
          pts.push_back(10.0f + r * std::sin(a + da));
        }
      }
      polygon(f, pts.data(), pts.size() / 2, 0.42f);
      circle(f, 10, 10, 2.4f);
      return true;
    }
    case 196:  // language: globe
      circle(f, 10, 10, 7.2f);
      ellipse(f, 20, 10, 10, 3.2f, 7.2f);
      line(f, 2.8f, 10, 17.2f, 10, kW);
      // Shorter than the equator because the circle narrows: 3.6 units off centre it spans about
      // 3.8 to 16.2, so this line stays inside the rim.
      line(f, 4.2f, 6.4f, 15.8f, 6.4f, kW);
      line(f, 4.2f, 13.6f, 15.8f, 13.6f, kW);
      return true;
    case 197: {  // recent: clock
      static constexpr float hands[] = {10, 5.8f, 10, 10, 13, 11.8f};
      circle(f, 10, 10, 7.2f);
      poly(f, hands);
      return true;
    }
    case 209: {  // software update: an arrow down into a circle
      static constexpr float head[] = {6.9f, 10.4f, 10, 13.5f, 13.1f, 10.4f};
      circle(f, 10, 10, 7.2f);
      line(f, 10, 5.6f, 10, 13.2f, kW);
      poly(f, head);
      return true;
    }
    case 200:  // light: sun
      circle(f, 10, 10, 3.2f);
      // Eight rays at 45 degrees; starting at 5.4 leaves a gap of 2.2 to the disc's edge.
      for (int k = 0; k < 8; ++k) spoke(f, static_cast<float>(k) * kPi / 4.0f, 5.4f, 7.4f);
      return true;
    case 201: {  // dark: crescent moon, two arcs joined at their crossings
      const float r1 = 6.8f;
      const float r2 = 5.4f;
      const float cx2 = 13.8f;
      const float cy2 = 6.2f;
      const float dx = cx2 - 10.0f;
      const float dy = cy2 - 10.0f;
      const float d = std::hypot(dx, dy);
      // Distance from the outer centre, along the line between the centres, to the chord through
      // both crossings; across is half that chord. Here d is about 5.37, along 4.28 and across
      // 5.29, which puts the crossings near (9.3, 3.2) and (16.8, 10.7).
      const float along = (r1 * r1 - r2 * r2 + d * d) / (2.0f * d);
      // The clamp keeps sqrt from returning NaN if changed radii or centres stop the circles from
      // crossing.
      const float across = std::sqrt(std::max(r1 * r1 - along * along, 0.0f));
      const float mx = 10.0f + dx * along / d;
      const float my = 10.0f + dy * along / d;
      const float p1x = mx + across * dy / d;
      const float p1y = my - across * dx / d;
      const float p2x = mx - across * dy / d;
      const float p2y = my + across * dx / d;
      float a0 = std::atan2(p1y - 10.0f, p1x - 10.0f);
      float a1 = std::atan2(p2y - 10.0f, p2x - 10.0f);
      // The outer rim runs the long way round, away from the inner circle.
      const float away = std::atan2(-dy, -dx);
      auto norm = [](float a) {
        while (a < 0.0f) a += 2.0f * kPi;
        while (a >= 2.0f * kPi) a -= 2.0f * kPi;
        return a;
      };
      const float sweep = norm(a1 - a0);
      const bool ccw_contains_away = norm(away - a0) < sweep;
      // Both values end at the same crossing but run opposite ways. The direct sweep of about 1.78
      // misses the away direction, so the rim takes 1.78 - 2 pi, about -4.5.
      const float outer_sweep = ccw_contains_away ? sweep : sweep - 2.0f * kPi;
      std::vector<float> pts;
      for (int i = 0; i <= 24; ++i) {
        const float a = a0 + outer_sweep * static_cast<float>(i) / 24.0f;
        pts.push_back(10.0f + r1 * std::cos(a));
        pts.push_back(10.0f + r1 * std::sin(a));
      }
      // Back along the inner circle, the short way, inside the outer one.
      const float b0 = std::atan2(p2y - cy2, p2x - cx2);
      const float b1 = std::atan2(p1y - cy2, p1x - cx2);
      float inner = b1 - b0;
      const float toward = std::atan2(-dy, -dx);
      const float mid_ccw = b0 + norm(inner) / 2.0f;
      const float mid_cw = b0 + (norm(inner) - 2.0f * kPi) / 2.0f;
      auto closeness = [&](float a) { return std::cos(a - toward); };
      // Picks the direction whose midpoint faces the outer centre. Here that is the positive sweep
      // of about 2.73; the other would follow the far side of the inner circle and spoil the
      // crescent.
      inner = closeness(mid_ccw) > closeness(mid_cw) ? norm(inner) : norm(inner) - 2.0f * kPi;
      // Starts at 1 and stops at 15 because the rim has already added both crossings, which would
      // otherwise appear twice.
      for (int i = 1; i < 16; ++i) {
        const float a = b0 + inner * static_cast<float>(i) / 16.0f;
        pts.push_back(cx2 + r2 * std::cos(a));
        pts.push_back(cy2 + r2 * std::sin(a));
      }
      polygon(f, pts.data(), pts.size() / 2, 0.38f);
      return true;
    }
    case 202:  // system: monitor
      rect_stroked_mid(f, 2.8f, 3.6f, 17.2f, 13.4f, 1.6f);
      line(f, 10, 13.6f, 10, 16.4f, kW);
      line(f, 6.6f, 16.6f, 13.4f, 16.6f, kW);
      return true;
    case 205:  // keyboard shortcuts: keyboard
      rect_stroked_mid(f, 2.4f, 5, 17.6f, 15, 1.6f);
      for (float x : {5.8f, 8.6f, 11.4f, 14.2f}) dot(f, x, 8.3f, 0.85f);
      dot(f, 5.4f, 11.8f, 0.85f);
      dot(f, 14.6f, 11.8f, 0.85f);
      line(f, 7.8f, 11.8f, 12.2f, 11.8f, kW);
      return true;
    case 206:  // shortcuts: the command-key loop square
      // Each loop is a three-quarter arc whose missing quarter faces the middle. It starts and
      // ends on the bars: 5.5 + 1.9 = 7.4 and 14.5 - 1.9 = 12.6, so radius, centres and bars
      // change together. The signs of the sweeps differ so that the arcs go round the outside.
      arc(f, 10, 5.5f, 5.5f, 1.9f, 0.0f, -1.5f * kPi);
      arc(f, 10, 14.5f, 5.5f, 1.9f, kPi, 2.5f * kPi);
      arc(f, 10, 5.5f, 14.5f, 1.9f, 0.0f, 1.5f * kPi);
      arc(f, 10, 14.5f, 14.5f, 1.9f, kPi, -0.5f * kPi);
      line(f, 7.4f, 5.5f, 7.4f, 14.5f, kW);
      line(f, 12.6f, 5.5f, 12.6f, 14.5f, kW);
      line(f, 5.5f, 7.4f, 14.5f, 7.4f, kW);
      line(f, 5.5f, 12.6f, 14.5f, 12.6f, kW);
      return true;
    default: return false;
  }
}

bool paint_213_229(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 217: {  // transcribe, demo: four-pointed sparkle
      // Tips lie 7.6 from the centre on the axes and alternate with inner points 1.7 off on both
      // axes; moving the inner points outward makes the star plumper.
      static constexpr float p[] = {10, 2.4f, 11.7f, 8.3f, 17.6f, 10, 11.7f, 11.7f, 10, 17.6f, 8.3f, 11.7f, 2.4f, 10, 8.3f, 8.3f};
      polygon(f, p, 8, 0.5f);
      return true;
    }
    default: return false;
  }
}

}  // namespace arvel_kit::icons
