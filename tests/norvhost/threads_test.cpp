// Drawing on several threads: every item drawn once and finished in order, and a failure on any
// thread brought back to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/norvhost/draw/parallel.h"

namespace norv::test {
namespace {

// Every item is drawn once and finished once, in order, each only after it was drawn; a failure
// on any thread, in drawing or in finishing, comes back to the caller.
TEST(Parallel, DrawsEveryItemOnceAndFinishesThemInOrder) {
  constexpr int kItems = 301;
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> drawn(kItems);
    std::vector<int> finished;
    std::vector<int> expected(kItems);
    for (int i = 0; i < kItems; ++i) expected[static_cast<std::size_t>(i)] = i;
    tool::DrawThenFinishInOrder(
        threads, kItems, [&](int i) { drawn[static_cast<std::size_t>(i)].fetch_add(1); },
        [&](int i) {
          finished.push_back(drawn[static_cast<std::size_t>(i)].load() == 1 ? i : -1 - i);
        });
    EXPECT_EQ(finished, expected);
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(drawn[static_cast<std::size_t>(i)].load(), 1) << i;

    const auto failAt = [](int at) {
      return [at](int i) {
        if (i == at) throw std::runtime_error("item " + std::to_string(i));
      };
    };
    const auto nothing = [](int) {};
    struct Failure {
      std::function<void(int)> draw, finish;
      const char* what;
    };
    for (const Failure& f :
         {Failure{failAt(57), nothing, "item 57"}, Failure{nothing, failAt(30), "item 30"},
          Failure{nothing, failAt(kItems - 1), "item 300"}}) {
      try {
        tool::DrawThenFinishInOrder(threads, kItems, f.draw, f.finish);
        ADD_FAILURE() << "no failure came back";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), f.what);
      }
    }
  }
}

}  // namespace
}  // namespace norv::test
