/*
 * Drives a StateList and a plain vector through the same random changes and compares them. Each
 * size first fills both with its distinct states, then runs 2000 rounds, checking the length and
 * one entry after each round and all entries at the end. The generator is seeded with the size, so
 * a failing round comes back on the next run.
 */
#include "syntax/state_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace syntax {
namespace {

// Random changes of every kind agree with a plain vector, also while the
// codes widen past 255 and 65 535 distinct states.
TEST(StateList, AgreesWithAVectorAsItWidens) {
  // 4 gives at most 16 combined states and stays at one byte; 300 passes 256 and moves to two;
  // 70000 passes 65536 and moves to four.
  for (const unsigned distinct : {4u, 300u, 70000u}) {
    std::mt19937 rng(distinct);
    StateList list;
    std::vector<LineState> model;
    list.assign(1, 0);
    model.assign(1, 0);
    // Every distinct state appears early, so the widest codes are in use.
    for (unsigned k = 0; k < distinct; ++k) {
      list.push_back(LineState{k} << 40 | k);
      model.push_back(LineState{k} << 40 | k);
    }
    const auto any = [&] { return LineState{rng() % distinct} << 40 | (rng() % distinct); };
    for (int round = 0; round < 2000; ++round) {
      // May equal the size: fine for an insert or an empty erase, but not for set, hence the check
      // there.
      const std::size_t at = rng() % (model.size() + 1);
      switch (rng() % 5) {
        case 0:
          list.push_back(model.emplace_back(any()));
          break;
        case 1:
          if (at < model.size()) {
            const LineState s = any();
            list.set(at, s);
            model[at] = s;
          }
          break;
        case 2: {
          const std::size_t n = rng() % 4;
          const LineState s = any();
          list.insert(at, n, s);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), n, s);
          break;
        }
        case 3: {
          const std::size_t to = std::min(model.size(), at + rng() % 4);
          list.erase(at, to);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at), model.begin() + static_cast<std::ptrdiff_t>(to));
          break;
        }
        default:
          if (model.size() > 10) {
            list.shrink(model.size() - 3);
            model.resize(model.size() - 3);
          }
      }
      ASSERT_EQ(list.size(), model.size()) << "round " << round;
      const std::size_t probe = model.empty() ? 0 : rng() % model.size();
      if (!model.empty()) {
        ASSERT_EQ(list[probe], model[probe]) << "round " << round;
      }
    }
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << distinct << " at " << i;
  }
}

}  // namespace
}  // namespace syntax
