#pragma once
// Result codes of the port layer and the transfer engines: 0 is success, failures are
// negative. The names are the ones the transfer displays show (without their "SWC").

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

enum ResultCode : int16_t {
  SWCSUCCESSFUL = 0,
  SWCINVALIDPARAMETER = -500,
  SWCQUEUEISFULL = -499,
  SWCQUEUEISEMPTY = -498,
  SWCINVALIDPORT = -497,
  SWCNOUARTPRESENT = -496,
  SWCNOINTAVAILABLE = -495,
  SWCNOINTSPECIFIED = -494,
  SWCNOMEMORY = -493,
  SWCTIMEDOUT = -492,
  SWCABORT = -491,
  SWCNOTFOUND = -490,
  SWCNOCARRIER = -489,
  SWCUNABLETOOPENFILE = -488,
  SWCBADBLOCKCHECK = -487,
  SWCNOREMOTERESPONSE = -486,
  SWCLOCALABORT = -485,
  SWCREMOTEABORT = -484,
  SWCBADBLOCKNUMBER = -483,
  SWCBLOCKFRAMINGERROR = -482,
  SWCRECEIVEQUEUETOOSMALL = -481,
  SWCEOTDETECTED = -480,
  SWCMAXLENGTHREACHED = -479,
  SWCTERMINATORREACHED = -478,
  SWCQUEUEWENTEMPTY = -477,
  SWCFEATURENOTAVAILABLE = -476,
  SWCREXMITACKEDBLOCK = -464,
  SWCFILEWRITEERROR = -475,
  SWCFILECLOSEERROR = -474,
  SWCFILEEXISTS = -473,
  SWCFILESEEKERROR = -472,
  SWCZMEXNEWER = -471,
  SWCZMDATELENMATCH = -470,
  SWCZMNEWFILESMALLER = -469,
  SWCZMFILESKIPPED = -468,
  SWCZMBADHEXDIGIT = -467,
  SWCZMBADESCAPE = -466,
  SWCZMGARBLEDPACKET = -465,
  SWCUNDEFINEDERROR = -1,
};

// The name of the first table entry with this code; "SWCUNDEFINEDERROR" for any other.
std::string_view ResultCodeName(int16_t code);

// What a code means in a few words, for a status display's message line ("Timed Out",
// "Disk Write Error"); "Undefined Error" for a code not in the table. Never longer than:
inline constexpr size_t kResultWordsWidth = 18;
std::string_view ResultCodeWords(int16_t code);

}  // namespace corvane
