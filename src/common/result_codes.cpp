#include "common/result_codes.h"

#include <array>

namespace corvane {
namespace {

struct NamedCode {
  std::string_view name;
  int16_t code;
  std::string_view words;  // what a status display says, at most kResultWordsWidth characters
};

// The table's order is part of its behaviour: the first matching entry names a code.
constexpr std::array<NamedCode, 39> kResultCodes = {{
    {"SWCSUCCESSFUL", SWCSUCCESSFUL, "Successful"},
    {"SWCINVALIDPARAMETER", SWCINVALIDPARAMETER, "Bad Parameter"},
    {"SWCQUEUEISFULL", SWCQUEUEISFULL, "Send Queue Full"},
    {"SWCQUEUEISEMPTY", SWCQUEUEISEMPTY, "Nothing Received"},
    {"SWCINVALIDPORT", SWCINVALIDPORT, "No Such Port"},
    {"SWCNOUARTPRESENT", SWCNOUARTPRESENT, "No Port Device"},
    {"SWCNOINTAVAILABLE", SWCNOINTAVAILABLE, "No Interrupt Free"},
    {"SWCNOINTSPECIFIED", SWCNOINTSPECIFIED, "No Interrupt Set"},
    {"SWCNOMEMORY", SWCNOMEMORY, "Out Of Memory"},
    {"SWCTIMEDOUT", SWCTIMEDOUT, "Timed Out"},
    {"SWCABORT", SWCABORT, "Local Cancel"},
    {"SWCNOTFOUND", SWCNOTFOUND, "Not Found"},
    {"SWCNOCARRIER", SWCNOCARRIER, "No Carrier"},
    {"SWCUNABLETOOPENFILE", SWCUNABLETOOPENFILE, "Cannot Open File"},
    {"SWCBADBLOCKCHECK", SWCBADBLOCKCHECK, "CRC Error"},
    {"SWCNOREMOTERESPONSE", SWCNOREMOTERESPONSE, "No Answer"},
    {"SWCLOCALABORT", SWCLOCALABORT, "Local Cancel"},
    {"SWCREMOTEABORT", SWCREMOTEABORT, "Remote Cancel"},
    {"SWCBADBLOCKNUMBER", SWCBADBLOCKNUMBER, "Bad Block Number"},
    {"SWCBLOCKFRAMINGERROR", SWCBLOCKFRAMINGERROR, "Bad Block Start"},
    {"SWCRECEIVEQUEUETOOSMALL", SWCRECEIVEQUEUETOOSMALL, "Queue Too Small"},
    {"SWCEOTDETECTED", SWCEOTDETECTED, "End Of File Sent"},
    {"SWCMAXLENGTHREACHED", SWCMAXLENGTHREACHED, "Packet Too Long"},
    {"SWCTERMINATORREACHED", SWCTERMINATORREACHED, "End Mark Found"},
    {"SWCQUEUEWENTEMPTY", SWCQUEUEWENTEMPTY, "Queue Went Empty"},
    {"SWCFEATURENOTAVAILABLE", SWCFEATURENOTAVAILABLE, "Not On This Port"},
    {"SWCREXMITACKEDBLOCK", SWCREXMITACKEDBLOCK, "Block Repeated"},
    {"SWCFILEWRITEERROR", SWCFILEWRITEERROR, "Disk Write Error"},
    {"SWCFILECLOSEERROR", SWCFILECLOSEERROR, "File Close Error"},
    {"SWCFILEEXISTS", SWCFILEEXISTS, "File Exists"},
    {"SWCFILESEEKERROR", SWCFILESEEKERROR, "File Seek Error"},
    {"SWCZMEXNEWER", SWCZMEXNEWER, "Newer File Here"},
    {"SWCZMDATELENMATCH", SWCZMDATELENMATCH, "Same Date & Length"},
    {"SWCZMNEWFILESMALLER", SWCZMNEWFILESMALLER, "Offered Is Smaller"},
    {"SWCZMFILESKIPPED", SWCZMFILESKIPPED, "File Skipped"},
    {"SWCZMBADHEXDIGIT", SWCZMBADHEXDIGIT, "Bad Hex Digit"},
    {"SWCZMBADESCAPE", SWCZMBADESCAPE, "Bad ESC Seq."},
    {"SWCZMGARBLEDPACKET", SWCZMGARBLEDPACKET, "Packet Garbled"},
    {"SWCUNDEFINEDERROR", SWCUNDEFINEDERROR, "Undefined Error"},
}};

constexpr bool WordsFit() {
  for (const NamedCode& entry : kResultCodes) {
    if (entry.words.empty() || entry.words.size() > kResultWordsWidth) return false;
  }
  return true;
}
static_assert(WordsFit(), "every code has words that fit a status display's field");

// The table's entry of `code`; the last entry stands for a code it does not hold.
const NamedCode& EntryOf(int16_t code) {
  for (const NamedCode& entry : kResultCodes) {
    if (entry.code == code) return entry;
  }
  return kResultCodes.back();
}

}  // namespace

std::string_view ResultCodeName(int16_t code) { return EntryOf(code).name; }

std::string_view ResultCodeWords(int16_t code) { return EntryOf(code).words; }

}  // namespace corvane
