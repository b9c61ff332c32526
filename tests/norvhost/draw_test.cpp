// The drawing commands: render's picture, model and timings, the sky panorama and the joint table,
// the same on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/norvhost/draw/image.h"
#include "tests/support/read_png.h"
#include "tests/norvhost/tool_run.h"

namespace norv::test {
namespace {

struct Rgb {
  int r, g, b;
};

Rgb Pixel(const tool::Image& image, int x, int y) {
  const std::uint8_t* p = image.At(x, y);
  return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance = 1) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Text(Rgb c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", c.r, c.g, c.b);
  return text;
}

TEST(Render, SkyAboveTheHorizonGroundBelowTeapotInTheMiddle) {
  const std::string png = (Scratch() / "scene.png").string();
  const std::string obj = (Scratch() / "scene.obj").string();
  // One sky colour everywhere (zenith, sunward and far side alike) and no sun disc, so every sky
  // pixel has one known colour. Camera 6 degrees above the horizon with a 40 degree view: the
  // horizon crosses the picture at row 45 * (1 - tan 6° / tan 20°) = 32.
  // clang-format off
  const ToolRun run = RunTool({"render",
                               "--size", "160x90",
                               "-o", png,
                               "--obj", obj,
                               "--tess", "3",
                               "--zenith", "0.25,0.5,0.75",
                               "--sunward", "0.25,0.5,0.75",
                               "--away", "0.25,0.5,0.75",
                               "--ground", "0.6,0.4,0.2",
                               "--sun-diameter", "0",
                               "--elevation", "6",
                               "--fov", "40",
                               "--yaw", "150",
                               "--camera-distance", "12",
                               "--teapot-colour", "1,0,0"});
  // clang-format on
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "wrote " + png + " (160x90, 576 triangles)\nwrote " + obj +
                         " (512 vertices, 576 faces)\n");
  const tool::Image image = tool::ReadPng(png);
  ASSERT_EQ(image.width, 160);
  ASSERT_EQ(image.height, 90);
  const Rgb sky = {64, 128, 191};     // 0.25, 0.5, 0.75 of 255
  const Rgb ground = {153, 102, 51};  // 0.6, 0.4, 0.2 of 255
  for (int x : {0, 5, 154, 159}) {
    SCOPED_TRACE(x);
    for (int y : {0, 15, 29})
      EXPECT_TRUE(Near(Pixel(image, x, y), sky)) << y << Text(Pixel(image, x, y));
    for (int y : {35, 60, 89}) {
      EXPECT_TRUE(Near(Pixel(image, x, y), ground)) << y << Text(Pixel(image, x, y));
    }
  }
  // The teapot, red and lit, covers the middle of the picture.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{80, 45}, {70, 50}, {90, 40}}) {
    const Rgb p = Pixel(image, x, y);
    EXPECT_GT(p.r, 40) << Text(p);
    EXPECT_EQ(p.g, p.b) << Text(p);  // red albedo: green and blue only from the white highlight
    EXPECT_FALSE(Near(p, sky, 10) || Near(p, ground, 10)) << Text(p);
  }
}

TEST(Render, ObjFileHoldsTheTessellatedTeapot) {
  struct Case {
    int tess;
    std::size_t vertices, faces;
  };
  for (const Case c : {Case{1, 32 * 4, 32 * 2}, Case{4, 32 * 25, 32 * 32}}) {
    SCOPED_TRACE(c.tess);
    const std::string obj = (Scratch() / "teapot.obj").string();
    const ToolRun run =
        RunTool({"render", "--size", "16x16", "-o", (Scratch() / "small.png").string(), "--obj",
                 obj, "--tess", std::to_string(c.tess), "--turns", "0.25", "--pitch", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::size_t> counts;
    std::size_t badIndices = 0;
    float lowestZ = 1e9f;
    std::istringstream in(ReadFile(obj));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      ++counts[kind];
      if (kind == "v") {
        float x, y, z;
        fields >> x >> y >> z;
        lowestZ = std::min(lowestZ, z);
      }
      if (kind == "f") {
        for (int corner = 0; corner < 3; ++corner) {
          std::string ref;
          fields >> ref;
          const std::size_t v = std::stoul(ref.substr(0, ref.find("//")));
          const std::size_t n = std::stoul(ref.substr(ref.find("//") + 2));
          badIndices += (v < 1 || v > c.vertices || n != v) ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(counts["v"], c.vertices);
    EXPECT_EQ(counts["vn"], c.vertices);
    EXPECT_EQ(counts["f"], c.faces);
    EXPECT_EQ(badIndices, 0u);
    // A quarter turn with pitch 2 lifts the teapot, whose base stands at z = 0, by exactly 0.5.
    EXPECT_EQ(lowestZ, 0.5f);
  }
}

// The picture does not depend on how many threads draw it: the same file, byte for byte, from one
// thread and from several, for the scene and for the panorama (sizes that split unevenly).
TEST(Render, SamePictureOnAnyNumberOfThreads) {
  const std::vector<std::vector<std::string>> commands = {
      {"render", "--size", "203x97", "--tess", "6", "--turns", "0.15", "--sun-diameter", "3",
       "--yaw", "170"},
      {"sky", "--size", "131x67", "--sun-diameter", "9"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::string first;
    for (const char* threads : {"1", "4", "3"}) {
      SCOPED_TRACE(threads);
      const std::string png = (Scratch() / ("threads" + std::string(threads) + ".png")).string();
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--threads", threads, "-o", png});
      const ToolRun run = RunTool(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string bytes = ReadFile(png);
      ASSERT_FALSE(bytes.empty());
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first);
    }
  }
}

// Every compression level writes a standard file that reads back as the same pixels; the higher
// levels make smaller files.
TEST(Render, EveryPngLevelHoldsTheSamePixels) {
  std::optional<tool::Image> reference;
  std::uintmax_t previousSize = 0;
  for (const char* level : {"0", "2", "6", "9"}) {
    SCOPED_TRACE(level);
    const std::string png = (Scratch() / ("level" + std::string(level) + ".png")).string();
    const ToolRun run =
        RunTool({"render", "--size", "120x68", "--tess", "4", "--png-level", level, "-o", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const tool::Image image = tool::ReadPng(png);
    if (!reference) reference = image;
    EXPECT_EQ(image.width, 120);
    EXPECT_EQ(image.height, 68);
    EXPECT_TRUE(image.rgb == reference->rgb);
    if (previousSize != 0) {
      EXPECT_LT(fs::file_size(png), previousSize);
    }
    previousSize = fs::file_size(png);
  }
}

// --timings gives the processor time of every part, and the wall-clock time of each part that
// runs alone; the sky, the rasterisation and the encoding run band by band at the same time, so
// only their sum has a wall-clock time. The sky is compared with the plain float sky.
TEST(Render, TimingsGiveProcessorAndWallClockTime) {
  const ToolRun run = RunTool({"render", "--size", "40x30", "--tess", "2", "--threads", "2",
                               "--timings", "-o", (Scratch() / "timed.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[1],
            "timings at 40x30 on 2 threads (processor time of every thread, then wall-clock "
            "time):");
  struct Part {
    const char* name;
    bool wall;
    const char* note;
  };
  const Part parts[] = {
      {"tessellation", true, "  (32 patches, 256 triangles)"},
      {"picture buffer", true, ""},
      {"triangle set-up", true, "  (240 on the screen)"},
      {"sky (skyfill)", false, "     (1200 directions)"},
      {"rasterisation", false, ""},
      {"png encoding", false, "     (level 2)"},
      {"bands", true, "  (the three above, band by band)"},
      {"render", true, ""},
      {"sky (plain float)", true, "  (one thread; skyfill / float = "},
  };
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    const Part& part = parts[i];
    SCOPED_TRACE(part.name);
    const std::string& line = lines[i + 2];
    char name[20] = "";
    std::snprintf(name, sizeof name, "%-18s", part.name);
    ASSERT_TRUE(line.starts_with(std::string("  ") + name)) << line;
    double cpu = -1, wall = -1;
    char unit[3] = "", dash[2] = "";
    if (part.wall) {
      ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf ms %lf %2s", &cpu, &wall, unit), 3) << line;
      EXPECT_GE(wall, 0);
    } else {
      ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf ms %1s", &cpu, dash), 2) << line;
      EXPECT_STREQ(dash, "-");
    }
    EXPECT_GE(cpu, 0);
    // The note follows the columns: 2 + 18 + 1 + 11 characters, then " " and 11 more or 8.
    const std::string note = line.substr(part.wall ? 44 : 41);
    if (i + 1 < std::size(parts)) {
      EXPECT_EQ(note, part.note) << line;
    } else {
      EXPECT_TRUE(note.starts_with(part.note)) << line;
    }
  }
}

// ---- sky ----

TEST(Sky, PanoramaRunsAzimuthAcrossAndElevationDown) {
  const std::string png = (Scratch() / "sky.png").string();
  const ToolRun run = RunTool({"sky", "--size", "72x36", "-o", png});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const tool::Image image = tool::ReadPng(png);
  ASSERT_EQ(image.width, 72);
  ASSERT_EQ(image.height, 36);
  // Default sky: the sun at azimuth 180, sunward colour (1, 0.5, 0) near it, far side black,
  // ground (153, 102, 51) below the horizon, half-blue zenith overhead.
  EXPECT_TRUE(Near(Pixel(image, 36, 17), {255, 128, 0}, 2)) << Text(Pixel(image, 36, 17));
  EXPECT_TRUE(Near(Pixel(image, 0, 17), {0, 0, 0}, 2)) << Text(Pixel(image, 0, 17));
  for (int x : {0, 18, 36, 71}) {
    EXPECT_TRUE(Near(Pixel(image, x, 18), {153, 102, 51}, 0)) << Text(Pixel(image, x, 18));
    // The top row lies 2.5 degrees below the zenith: blue (0.5 × 255) less at most 5 percent,
    // and a touch of the sunward colour only towards the sun.
    const Rgb top = Pixel(image, x, 0);
    EXPECT_TRUE(top.b >= 121 && top.b <= 128 && top.r <= 12 && top.g <= 6) << Text(top);
  }
}

// ---- joint ----

TEST(Joint, TableAndCsvInDecimalsAndRawHex) {
  const std::string csv = (Scratch() / "joint.csv").string();
  const ToolRun run =
      RunTool({"joint", "--from", "0", "--to", "0.25", "--steps", "1", "--csv", csv});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* line :
       {"value    0.000000 (0x00000000)", "value    0.250000 (0x00004000)",
        "  M  row 0     0.000015 (0x00000001)    1.000000 (0x00010000)    0.000000 (0x00000000)",
        "  dM row 1    -0.000107 (0xFFFFFFF9)   -6.283188 (0xFFF9B781)    0.000000 (0x00000000)"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
  const std::vector<std::string> rows = Lines(ReadFile(csv));
  ASSERT_EQ(rows.size(), 3u);
  const auto cells = [](const std::string& row) {
    std::vector<std::string> out;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
    return out;
  };
  const std::vector<std::string> header = cells(rows[0]);
  const std::vector<std::string> quarter = cells(rows[2]);
  ASSERT_EQ(header.size(), 50u);
  ASSERT_EQ(quarter.size(), header.size());
  const auto raw = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name + "_raw");
    return at == header.end() ? std::string("missing") : quarter[at - header.begin()];
  };
  const std::map<std::string, std::string> expected = {
      {"value", "0x00004000"}, {"m00", "0x00000001"},  {"m01", "0x00010000"},
      {"m10", "0xFFFF0000"},   {"m22", "0x00010000"},  {"tz", "0x00004000"},
      {"dm00", "0xFFF9B781"},  {"dm01", "0x00000006"}, {"dtz", "0x00010000"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(raw(name), value) << name;
}

}  // namespace
}  // namespace norv::test
