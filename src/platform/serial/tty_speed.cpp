#include "platform/serial/tty_speed.h"

// The kernel's own termios2 and its ioctl numbers; <termios.h> must not be included here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace corvane {

bool SetArbitrarySpeed(int fd, uint32_t speed) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = speed;
  tio.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<uint32_t> ReadSpeed(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  return tio.c_ospeed;
}

bool UsesArbitrarySpeed(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  return (tio.c_cflag & CBAUD) == BOTHER;
}

}  // namespace corvane
