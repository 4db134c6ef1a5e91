#pragma once
// The Hayes modem commands the program sends, with their pacing in timer ticks: a pause of
// 1 tick after each character, a wait of 18 ticks after the CR, and 20-tick guard times
// around "+++". A prefix and its argument share a 62-byte command buffer (61 characters).

#include <string>
#include <string_view>

namespace corvane {

class Port;

inline constexpr int kModemCommandMax = 61;

// A prefix and its argument (up to a NUL) as the command buffer holds them: at most 61
// characters, the rest cut off.
std::string ModemCommandText(std::string_view prefix, std::string_view argument);

// Each character by PutByte with a 1-tick pause, then CR, then an 18-tick wait.
void SendModemCommand(Port& port, std::string_view command);
// "ATDT" + number.
void DialNumber(Port& port, std::string_view number);
// "ATS0=" + argument.
void SetAutoAnswer(Port& port, std::string_view argument);
// 20 ticks of silence, "+++" with no pauses, 20 ticks of silence.
void EscapeToCommand(Port& port);
// "ATH" + argument.
void HangUp(Port& port, std::string_view argument);

}  // namespace corvane
