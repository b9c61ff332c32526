// The messages a check's child sends its parent, through the one encoder and the one decoder both
// sides use, and what the parent prints of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/norvhost/check/channel_message.h"

namespace norv::tool {
namespace {

using Kind = ChannelMessage::Kind;
using namespace std::string_literals;

// Each message is encoded, stripped of its newline, decoded and compared field by field, so a
// field dropped on either side fails here. The two end messages differ only in their count, 0 and
// 110, so a zero count must survive as well.
TEST(ChannelMessage, EveryKindComesBackAsItWasSent) {
  const std::vector<ChannelMessage> messages = {
      {Kind::kStage, "CreateInstance(primary interface)", {}, 0},
      {Kind::kClass, "GradientBackground", {}, 0},
      {Kind::kCheck, {}, {"default sunDiameter", true, "", ""}, 0},
      {Kind::kCheck, {}, {"a \"quoted\" name", false, "0x00008000", "line\nbreak\ttab"}, 0},
      {Kind::kCheck, {}, {"own slots", false, "", "no server description", true}, 0},
      {Kind::kError, "no DllGetClassObject", {}, 0},
      {Kind::kEnd, {}, {}, 0},
      {Kind::kEnd, {}, {}, 110},
  };
  for (const ChannelMessage& sent : messages) {
    const std::string line = EncodeMessage(sent);
    // find gives the first newline, so equality with the last index also rules out one inside the
    // line: the break in "line\nbreak\ttab" has to travel escaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by its newline: " << line;
    const std::optional<ChannelMessage> read = DecodeMessage(line.substr(0, line.size() - 1));
    // ASSERT leaves the test here, before the lines below dereference an empty optional.
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->kind, sent.kind) << line;
    EXPECT_EQ(read->text, sent.text) << line;
    EXPECT_EQ(read->check.name, sent.check.name) << line;
    EXPECT_EQ(read->check.passed, sent.check.passed) << line;
    EXPECT_EQ(read->check.expected, sent.check.expected) << line;
    EXPECT_EQ(read->check.got, sent.check.got) << line;
    EXPECT_EQ(read->check.skipped, sent.check.skipped) << line;
    EXPECT_EQ(read->count, sent.count) << line;
  }
}

TEST(ChannelMessage, WhatIsNotAMessageIsNone) {
  // Besides text that is not JSON, these include well-formed objects with a wrong value type, a
  // negative end count and an object missing its closing brace.
  for (const char* line :
       {"", "junk", "[1, 2]", "{}", "{\"end\": true}", "{\"end\": -1}", "{\"stage\": 3}",
        "{\"check\": null}", "{\"unknown\": \"x\"}", "{\"end\": true"}) {
    EXPECT_FALSE(DecodeMessage(line)) << line;
  }
}

TEST(Visible, ControlCharactersAreShownNotObeyed) {
  // The s suffix keeps the bell case's text past its embedded nul. The C1 literal is split because
  // \x9B would otherwise take the following 2 as another hex digit.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text, tabs\tand UTF-8 \xC3\xA9", "plain text, tabs\tand UTF-8 \xC3\xA9"},
      {"\x1B[1A\x1B[2Kerased", "\\x1B[1A\\x1B[2Kerased"},
      {"bell\a cr\r nul\0 del\x7F"s, "bell\\x07 cr\\x0D nul\\x00 del\\x7F"},
      {"C1 \xC2\x9B"
       "2J, latin-1 \xE9",
       "C1 \\xC2\\x9B2J, latin-1 \\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace norv::tool
