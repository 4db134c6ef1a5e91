#include "screens/ui/notice.h"

#include "platform/video/video.h"
#include "screens/ui/attributes.h"

namespace corvane {

void ShowNotice(int row, std::string_view text) { PutText(row, 0, text.substr(0, TextScreen::kColumns), kNoticeAttr); }

std::string FileNotReadNotice(std::string_view path, std::string_view reason) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name) + " could not be read (" + std::string(reason) + "); it is kept as it is";
}

}  // namespace corvane
