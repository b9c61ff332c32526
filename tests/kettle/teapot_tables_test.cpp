// The compiled teapot tables against the data files they were generated from.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>

#include "components/kettle/teapot_tables.h"
#include "tests/kettle/teapot_files.h"

namespace norv {
namespace {

TEST(TeapotTables, PatchIndicesAreTheFileNumbers) {
  const teapot_files::Data data = teapot_files::Load();
  ASSERT_EQ(data.patches.size(), static_cast<std::size_t>(kTeapotPatchCount));
  for (int p = 0; p < kTeapotPatchCount; ++p) {
    for (int q = 0; q < 16; ++q) {
      EXPECT_EQ(TeapotPatchIndices[p][q], data.patches[p][q]) << "patch " << p << " point " << q;
    }
  }
}

TEST(TeapotTables, VerticesAreTheFileStringsInSinglePrecision) {
  const teapot_files::Data data = teapot_files::Load();
  ASSERT_EQ(data.vertices.size(), static_cast<std::size_t>(kTeapotVertexCount));
  for (int n = 0; n < kTeapotVertexCount; ++n) {
    for (int k = 0; k < 3; ++k) {
      const float expected = teapot_files::ToFloat(data.vertices[n][k]);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(TeapotVertices[n][k]),
                std::bit_cast<std::uint32_t>(expected))
          << "vertex " << n + 1 << " coordinate " << k << " " << data.vertices[n][k];
    }
  }
}

// The published set leaves four vertices unused; the table keeps them, so the numbering of every
// later vertex is the published one (checked against the file above).
TEST(TeapotTables, UnreferencedVerticesStayInPlace) {
  std::set<std::int32_t> unused;
  for (std::int32_t n = 1; n <= kTeapotVertexCount; ++n) unused.insert(n);
  for (const auto& patch : TeapotPatchIndices) {
    for (const std::int32_t n : patch) unused.erase(n);
  }
  EXPECT_EQ(unused, (std::set<std::int32_t>{205, 206, 216, 223}));
}

}  // namespace
}  // namespace norv
