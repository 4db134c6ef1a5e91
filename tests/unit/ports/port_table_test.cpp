// The COM table from the environment, and what CommOpen makes of each entry.

#include "ports/port_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/result_codes.h"
#include "platform/serial/port.h"
#include "unit/platform/serial/serial_test_support.h"

namespace corvane {
namespace {

using testing::ReadBytes;
using testing::SocatPair;

// Sets (or unsets) one variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string VarOf(int index) { return "CORVANE_COM" + std::to_string(index + 1); }

TEST(PortTable, ReadsTheEnvironment) {
  using Kind = PortAssignment::Kind;
  struct Row {
    const char* name;
    int index;
    std::optional<std::string> value;
    Kind kind;
    std::string path;
  };
  const Row rows[] = {
      {"COM1 unset is the built-in modem", 0, std::nullopt, Kind::kBuiltInModem, ""},
      {"COM1 empty is the built-in modem", 0, "", Kind::kBuiltInModem, ""},
      {"COM2 unset is unassigned", 1, std::nullopt, Kind::kUnassigned, ""},
      {"COM8 empty is unassigned", 7, "", Kind::kUnassigned, ""},
      {"modem in any case", 4, "MoDeM", Kind::kBuiltInModem, ""},
      {"a device path", 3, "/dev/ttyUSB0", Kind::kDevice, "/dev/ttyUSB0"},
      {"a name that only starts like modem", 2, "modem2", Kind::kDevice, "modem2"},
      {"COM1 can be a device", 0, "/dev/ttyS0", Kind::kDevice, "/dev/ttyS0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv env(VarOf(row.index), row.value);
    const PortAssignment got = LookUpPort(row.index);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.path, row.path);
  }
  EXPECT_EQ(LookUpPort(8).kind, Kind::kUnassigned);
  EXPECT_EQ(LookUpPort(-1).kind, Kind::kUnassigned);
}

TEST(PortTable, CommOpenFailuresHaveTheirReasons) {
  char regular[] = "/tmp/corvane-port-table-XXXXXX";
  const int fd = mkstemp(regular);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Row {
    const char* name;
    int index;
    std::optional<std::string> value;
    int16_t reason;
  };
  const Row rows[] = {
      {"index 8", 8, std::nullopt, SWCINVALIDPORT},
      {"negative index", -1, std::nullopt, SWCINVALIDPORT},
      {"unassigned port", 2, std::nullopt, SWCNOUARTPRESENT},
      {"path that does not exist", 1, "/nonexistent/ttyCORVANE", SWCNOUARTPRESENT},
      {"character device that is no terminal", 1, "/dev/null", SWCINVALIDPORT},
      {"regular file", 1, regular, SWCINVALIDPORT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<ScopedEnv> env;
    if (row.index >= 0 && row.index < kPortCount) env.emplace(VarOf(row.index), row.value);
    int16_t reason = 0;
    EXPECT_FALSE(CommOpen(row.index, 12000, 4000, 0, reason));
    EXPECT_EQ(reason, row.reason);
  }
  unlink(regular);
}

TEST(PortTable, CommOpenOpensAnAssignedTerminal) {
  SocatPair pair;
  ASSERT_TRUE(pair.Ready()) << pair.Failure();
  ScopedEnv env(VarOf(5), pair.PortPath());
  int16_t reason = 1;
  PortHandle port = CommOpen(5, 12000, 4000, 0, reason);
  ASSERT_TRUE(port);
  EXPECT_EQ(reason, SWCSUCCESSFUL);
  const FlowState flow = GetFlowState(*port);
  EXPECT_TRUE(flow.dtr);
  EXPECT_TRUE(flow.rts);
  EXPECT_FALSE(XonXoffEnabled(*port));
  EXPECT_FALSE(IsNetworkLine(*port)) << "a pseudo-terminal is a serial line";
  EXPECT_EQ(SendString(*port, "ATZ\r"), 4);
  EXPECT_EQ(ReadBytes(pair.Peer(), 4), "ATZ\r");
  CommClose(std::move(port), 0);
}

TEST(PortTable, TheBuiltInModemIsANetworkLine) {
  ScopedEnv env(VarOf(2), "modem");
  int16_t reason = 1;
  PortHandle port = CommOpen(2, 12000, 4000, 0, reason);
  ASSERT_TRUE(port);
  EXPECT_EQ(reason, SWCSUCCESSFUL);
  EXPECT_TRUE(IsNetworkLine(*port));
  CommClose(std::move(port), 0);
}

}  // namespace
}  // namespace corvane
