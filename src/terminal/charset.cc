#include "terminal/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>

namespace kiz {

bool utf8_output(const char* loaded, const char* codeset) {
  if (loaded == nullptr || std::strcmp(loaded, "C") == 0 || std::strcmp(loaded, "POSIX") == 0)
    return true;
  return codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0;
}

bool locale_wants_utf8() {
  // The character category alone: a locale missing only its dates or its
  // messages still says what the terminal shows.
  const char* loaded = std::setlocale(LC_CTYPE, "");
  std::string name = loaded != nullptr ? loaded : "";
  bool utf8 = utf8_output(loaded != nullptr ? name.c_str() : nullptr,
                          loaded != nullptr ? nl_langinfo(CODESET) : nullptr);
  std::setlocale(LC_ALL, "C");
  return utf8;
}

}  // namespace kiz
