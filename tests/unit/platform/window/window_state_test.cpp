// The window-state file's entries: what is missing or of another type is absent, so that it
// leaves the window as it was made, and only what is known is written back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/window/window_state.h"

namespace vantor_desktop::platform {
namespace {

using nlohmann::json;

// The entry as it is read and written back again.
json round_trip(const std::string& entry) {
  auto states = parse_window_states(R"({"w": )" + entry + "}");
  if (!states.count("w")) return nullptr;
  return json::parse(format_window_states(states))["w"];
}

TEST(WindowStateFile, MissingWronglyTypedAndOutOfRangeValuesAreAbsent) {
  struct Case {
    const char* entry;
    const char* kept;
  } cases[] = {
      {R"({"width": 900, "height": 700})", R"({"width": 900, "height": 700})"},
      {R"({})", R"({})"},
      {R"({"decorated": false, "visible": true, "maximized": true, "fullscreen": false})",
       R"({"decorated": false, "visible": true, "maximized": true, "fullscreen": false})"},
      {R"({"decorated": "false", "visible": 1, "maximized": null, "fullscreen": "yes"})", R"({})"},
      {R"({"decorated": [], "visible": {}, "maximized": 0, "fullscreen": 1.0})", R"({})"},
      {R"({"width": -5, "height": 0})", R"({})"},
      {R"({"width": 1e20, "height": 700.5})", R"({})"},
      // Beyond int: never wrapped into range (2^32 + 700 would read as 700).
      {R"({"width": 99999999999, "height": 4294967996})", R"({})"},
      {R"({"width": 18446744073709551615, "height": -9223372036854775808})", R"({})"},
      {R"({"width": 40000, "height": 700})", R"({"height": 700})"},
      {R"({"width": "900", "height": 700})", R"({"height": 700})"},
      // A place is both coordinates or none.
      {R"({"x": 10})", R"({})"},
      {R"({"x": 10, "y": "20"})", R"({})"},
      {R"({"x": -50000, "y": 20})", R"({})"},
      {R"({"x": -100, "y": 20})", R"({"x": -100, "y": 20})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.entry), json::parse(c.kept)) << c.entry;
}

TEST(WindowStateFile, AnythingButAnObjectRestoresNothing) {
  EXPECT_TRUE(parse_window_states(R"({"w": 5, "v": [1], "u": null})").empty());
  EXPECT_TRUE(parse_window_states("[]").empty());
  EXPECT_TRUE(parse_window_states(R"({"w": {"width": 9)").empty());
  EXPECT_EQ(parse_window_states(R"({"w": 5, "v": {"width": 500}})").size(), 1u);
}

}  // namespace
}  // namespace vantor_desktop::platform
