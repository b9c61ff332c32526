/*
 * Evaluates one joint at evenly spaced values and reports, for each, the transform and its
 * derivative, both as a table and, on request, as CSV rows. Parsing fills the options that the run
 * later reads. Every value stays a raw fixed-point word until it is formatted, so the table and
 * the file show the same bits. The CSV header and rows agree only because both count the twelve
 * values in the same order: change one and the other must follow.
 */
#include "host/norvhost/draw/joint_command.h"

#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/norvhost/common/command_line.h"
#include "host/norvhost/common/option_values.h"
#include "host/norvhost/common/raw_fixed.h"
#include "host/norvhost/common/tool_error.h"
#include "host/norvhost/draw/server_options.h"

namespace norv::tool {

namespace {

const std::vector<std::string> kServers = {"hinge"};

// A value in the table: "   DECIMAL (0xRAW)".
std::string Cell(FixedValue raw) {
  char text[48];
  // Raw 98304 gives "   1.500000 (0x00018000)". The cast shows a negative value as its two's
  // complement word: -32768 prints -0.500000 and 0xFFFF8000.
  std::snprintf(text, sizeof text, "%11.6f (0x%08" PRIX32 ")", FromRaw(raw),
                static_cast<std::uint32_t>(raw));
  return text;
}

// A value in the CSV file: "DECIMAL,0xRAW".
std::string CsvCell(FixedValue raw) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f,0x%08" PRIX32, FromRaw(raw),
                static_cast<std::uint32_t>(raw));
  return text;
}

void PrintRecord(std::ostream& out, const char* matrixName, const char* translationName,
                 const JointTransform& t) {
  for (int row = 0; row < 3; ++row) {
    out << "  " << matrixName << " row " << row << " ";
    for (int column = 0; column < 3; ++column) out << " " << Cell(t.matrix[3 * row + column]);
    out << "\n";
  }
  // The eight spaces stand in for " row N " and the separator, so the translation lines up under
  // the matrix columns.
  out << "  " << translationName << "        " << Cell(t.translation.x) << " "
      << Cell(t.translation.y) << " " << Cell(t.translation.z) << "\n";
}

// Appends ",DECIMAL,0xRAW" for each of the transform's twelve values.
void CsvValues(std::string& row, const JointTransform& t) {
  const FixedValue translation[3] = {t.translation.x, t.translation.y, t.translation.z};
  for (int i = 0; i < 12; ++i) row += "," + CsvCell(i < 9 ? t.matrix[i] : translation[i - 9]);
}

std::string CsvHeader() {
  std::string header = "value,value_raw";
  for (const char* prefix : {"", "d"}) {
    for (int i = 0; i < 12; ++i) {
      // Index 5 becomes m12 (row 1, column 2) and index 10 becomes ty; the derivative's columns
      // are dm12 and dty.
      const std::string name =
          i < 9 ? std::string(prefix) + "m" + std::to_string(i / 3) + std::to_string(i % 3)
                : std::string(prefix) + "t" + "xyz"[i - 9];
      header += "," + name + "," + name + "_raw";
    }
  }
  return header + "\n";
}

}  // namespace

CLI::App* AddJointCommand(CLI::App& app, JointOptions& joint) {
  CLI::App* command = app.add_subcommand(
      "joint", "Print the joint's transform and derivative over a range of joint values");
  command->footer(kOutputFilesFooter);
  AddChecked(*command, "--from", joint.from, "First joint value, turns", FixedNumber());
  AddChecked(*command, "--to", joint.to, "Last joint value, turns", FixedNumber());
  AddChecked(*command, "--steps", joint.steps, "Number of intervals between them",
             WholeNumber(1, 100000));
  AddChecked(*command, "--axis", joint.axis, "Joint axis: x, y or z", AxisText());
  AddChecked(*command, "--pitch", joint.pitch, "Move along the axis per turn", FixedNumber());
  command->add_option("--csv", joint.csv, "Also write the table as a CSV file");
  AddServerPaths(*command, joint.paths, kServers);
  // The callback holds a reference, so `joint` must outlive the parsing.
  command->parse_complete_callback([&joint] {
    RequireApart({{"--csv", joint.csv}}, ServerLibraries(joint.paths, kServers));
  });
  return command;
}

int RunJoint(const JointOptions& options, std::ostream& out, std::ostream& err) {
  const std::int32_t axis = ParseAxis(options.axis);
  const FixedValue pitch = ToRaw(options.pitch, "--pitch");
  // Claimed before the servers load, so an unwritable path fails first. Any exception below
  // destroys it uncommitted.
  std::optional<OutputFile> csv;
  if (!options.csv.empty()) csv.emplace(options.csv);
  std::ostream& table = csv && csv->IsStandardOutput() ? err : out;
  ServerSet servers(options.paths, kServers);
  if (csv) csv->Write(CsvHeader());
  table << "axis "
        << "xyz"[axis - 1] << ", pitch " << Cell(pitch) << "\n";
  for (int step = 0; step <= options.steps; ++step) {
    // Computed afresh from `step`, so rounding does not build up along the range. With the
    // defaults, step 3 gives 0 + 1 * 3 / 8 = 0.375, raw 0x00006000. Both ends are included, which
    // makes steps + 1 records, and the option's minimum of 1 keeps the divisor from being zero. A
    // `to` below `from` counts down.
    const double v = options.from + (options.to - options.from) * step / options.steps;
    const FixedValue value = ToRaw(v, "the joint value");
    JointTransform derivative{};
    const JointTransform transform = JointAt(servers.joint(), axis, pitch, value, &derivative);
    table << "value " << Cell(value) << "\n";
    PrintRecord(table, "M ", "t ", transform);
    PrintRecord(table, "dM", "dt", derivative);
    if (csv) {
      std::string row = CsvCell(value);
      CsvValues(row, transform);
      CsvValues(row, derivative);
      csv->Write(row + "\n");
    }
  }
  // Reached only when every row has been written, so a joint that fails midway never replaces an
  // existing file with a partial table.
  if (csv) csv->Commit();
  return kExitSuccess;
}

}  // namespace norv::tool
