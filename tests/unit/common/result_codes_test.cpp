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
      {0, "SWCSUCCESSFUL"},
      {-500, "SWCINVALIDPARAMETER"},
      {-492, "SWCTIMEDOUT"},
      {-476, "SWCFEATURENOTAVAILABLE"},
      {-464, "SWCREXMITACKEDBLOCK"},  // out of numeric order in the table
      {-475, "SWCFILEWRITEERROR"},
      {-465, "SWCZMGARBLEDPACKET"},
      {-1, "SWCUNDEFINEDERROR"},
      {-2, "SWCUNDEFINEDERROR"},
      {1, "SWCUNDEFINEDERROR"},
      {-463, "SWCUNDEFINEDERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(ResultCodeName(row.code), row.name);
  }
}

}  // namespace
}  // namespace corvane
