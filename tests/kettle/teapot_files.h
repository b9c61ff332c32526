// The teapot as the project's data files give it (components/kettle/data), read and converted
// independently of the server: each decimal string is rounded to single precision by the C
// library, widened to double, scaled by 65536 (exact) and rounded half away from zero by llround.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <norv/abi.h>

namespace norv::teapot_files {

struct Data {
  std::vector<std::array<std::int32_t, 16>> patches;  // one-based vertex numbers
  std::vector<std::array<std::string, 3>> vertices;   // the decimal strings, x y z
};

inline std::vector<std::string> Lines(const std::string& name) {
  std::ifstream in(std::string(TEAPOT_DATA_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << "cannot open " << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads both files; every line must hold exactly 16 integers or 3 numbers.
inline Data Load() {
  Data data;
  for (const std::string& line : Lines("teapot_patches.txt")) {
    std::istringstream fields(line);
    std::array<std::int32_t, 16> patch{};
    for (std::int32_t& n : patch) EXPECT_TRUE(fields >> n) << line;
    std::string extra;
    EXPECT_FALSE(fields >> extra) << line;
    data.patches.push_back(patch);
  }
  for (const std::string& line : Lines("teapot_vertices.txt")) {
    std::istringstream fields(line);
    std::array<std::string, 3> vertex;
    for (std::string& s : vertex) EXPECT_TRUE(fields >> s) << line;
    std::string extra;
    EXPECT_FALSE(fields >> extra) << line;
    data.vertices.push_back(vertex);
  }
  return data;
}

// The decimal string rounded to the nearest single-precision number; the whole string must parse.
inline float ToFloat(const std::string& text) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << text;
  return value;
}

// The 16.16 raw value of the coordinate as the walk must deliver it.
inline FixedValue ToRaw(const std::string& text) {
  const double scaled = static_cast<double>(ToFloat(text)) * 65536.0;
  return static_cast<FixedValue>(std::llround(scaled));
}

inline Point3 VertexRaw(const Data& data, std::int32_t number) {
  const auto& v = data.vertices.at(static_cast<std::size_t>(number - 1));
  return {ToRaw(v[0]), ToRaw(v[1]), ToRaw(v[2])};
}

}  // namespace norv::teapot_files
