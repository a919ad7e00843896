/*
 * Keeps two row-by-row grids of layer numbers, one for windows and one for shadows, with -1 for
 * none. Add overwrites cells, so layers must come in ascending order for the highest to stay. Runs
 * builds every row's runs on first request and reuses them until Reset or Add.
 */
#include "ui/cover.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>

namespace ui {

namespace {

// Generations are counted for every cover there is, so that no two ever
// give the same one.
std::uint64_t nextGeneration() {
  static std::atomic<std::uint64_t> counter{0};
  // The first value is 1, so a cover never Reset, still at 0, matches none that was.
  return ++counter;
}

}  // namespace

void Cover::Reset(const Rect& area) {
  // A negative side would turn huge in the casts to size_t below.
  area_ = area.IsEmpty() ? Rect{area.X, area.Y, 0, 0} : area;
  const std::size_t n = static_cast<std::size_t>(area_.W) * static_cast<std::size_t>(area_.H);
  over_.assign(n, -1);
  shade_.assign(n, -1);
  generation_ = nextGeneration();
  runsMade_ = false;
}

const std::vector<Cover::Run>& Cover::Runs(int y) const {
  assert(y >= area_.Y && y < area_.Bottom());
  if (!runsMade_) {
    runs_.assign(static_cast<std::size_t>(area_.H), {});
    for (int r = 0; r < area_.H; ++r) {
      std::vector<Run>& out = runs_[static_cast<std::size_t>(r)];
      const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(area_.W);
      for (int x = 0; x < area_.W; ++x) {
        const int over = over_[row + static_cast<std::size_t>(x)], shade = shade_[row + static_cast<std::size_t>(x)];
        if (!out.empty() && out.back().Over == over && out.back().Shade == shade) {
          ++out.back().End;
        } else {
          // End is absolute: with area_.X 2, a run opened at x 0 gets End 3, and each like cell
          // adds one.
          out.push_back(Run{area_.X + x + 1, over, shade});
        }
      }
    }
    runsMade_ = true;
  }
  return runs_[static_cast<std::size_t>(y - area_.Y)];
}

void Cover::mark(std::vector<std::int16_t>& cells, int layer, const Rect& r) {
  const Rect in = r.Intersect(area_);
  if (in.IsEmpty()) return;
  // Clamped to 32767, as a larger layer could wrap to a negative value.
  const auto value = static_cast<std::int16_t>(std::min(layer, int{std::numeric_limits<std::int16_t>::max()}));
  for (int y = in.Y; y < in.Bottom(); ++y) {
    const auto row = static_cast<std::size_t>(y - area_.Y) * static_cast<std::size_t>(area_.W);
    std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(in.X - area_.X)), in.W,
                value);
  }
}

void Cover::Add(int layer, const Rect& rect, const std::array<Rect, 2>& shadow) {
  runsMade_ = false;
  mark(over_, layer, rect);
  for (const Rect& s : shadow) mark(shade_, layer, s);
}

}  // namespace ui
