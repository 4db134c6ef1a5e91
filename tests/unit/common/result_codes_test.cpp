#include "common/result_codes.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ResultCodeName, NamesByCodeAndFallsBackToUndefined) {
  struct Row {
    int16_t code;
    const char* name;
  };
  const Row rows[] = {
      {0, "SWCSUCCESSFUL"},          {-500, "SWCINVALIDPARAMETER"},
      {-492, "SWCTIMEDOUT"},         {-476, "SWCFEATURENOTAVAILABLE"},
      {-464, "SWCREXMITACKEDBLOCK"},  // out of numeric order in the table
      {-475, "SWCFILEWRITEERROR"},   {-465, "SWCZMGARBLEDPACKET"},
      {-1, "SWCUNDEFINEDERROR"},     {-2, "SWCUNDEFINEDERROR"},
      {1, "SWCUNDEFINEDERROR"},      {-463, "SWCUNDEFINEDERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(ResultCodeName(row.code), row.name);
  }
}

// Every code in the table, and any other, in words that fit a status display's field,
// never a bare number (the ZMODEM message test checks the texts themselves).
TEST(ResultCodeWords, EveryCodeHasWords) {
  for (int code = -600; code <= 10; ++code) {
    SCOPED_TRACE(code);
    const std::string_view words = ResultCodeWords(static_cast<int16_t>(code));
    EXPECT_FALSE(words.empty());
    EXPECT_LE(words.size(), kResultWordsWidth);
    EXPECT_EQ(words.find_first_of("0123456789"), std::string_view::npos) << words;
    if (ResultCodeName(static_cast<int16_t>(code)) == "SWCUNDEFINEDERROR") {
      EXPECT_EQ(words, "Undefined Error");
    }
  }
}

}  // namespace
}  // namespace corvane
