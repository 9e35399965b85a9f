/*
 * Strips one trailing extension from a command line argument, after asking the file system whether
 * the name with another extension added exists.
 */
#include "files/base_name.h"

#include <sys/stat.h>

#include <cctype>

namespace kiz {

namespace {

constexpr char kExtension[] = ".QST";
constexpr std::size_t kExtensionLength = sizeof kExtension - 1;

bool ends_in_extension(const std::string& name) {
  // The bare extension is refused too, so the name[at - 1] below always has a character to look
  // at.
  if (name.size() <= kExtensionLength) return false;
  std::size_t at = name.size() - kExtensionLength;
  for (std::size_t k = 0; k < kExtensionLength; ++k)
    if (std::toupper(static_cast<unsigned char>(name[at + k])) != kExtension[k]) return false;
  // "dir/.QST" names no file of its own once stripped.
  return name[at - 1] != '/';
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string base_name_of(const std::string& argument) {
  // "NOM.QST" becomes "NOM" unless "NOM.QST.QST" exists; only one extension is ever taken off.
  if (!ends_in_extension(argument) || exists(argument + kExtension)) return argument;
  return argument.substr(0, argument.size() - kExtensionLength);
}

}  // namespace kiz
