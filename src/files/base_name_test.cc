/*
 * Runs base_name_of over a table of arguments in a directory where a single doubled name exists.
 */
#include "files/base_name.h"

#include <gtest/gtest.h>

#include "files/files_testing.h"

namespace kiz {
namespace {

TEST(BaseNameTest, TrailingExtensionTakenOffUnlessTheDoubledNameExists) {
  ScratchDir dir;
  // Only the name matters, as the lookup is a stat, so the file may be empty. "NOM.QST.QST" has no
  // such file and loses one extension.
  write_file_bytes("KEPT.QST.QST", "");
  const struct {
    const char* argument;
    const char* base;
  } cases[] = {
      {"NOM", "NOM"},
      {"NOM.QST", "NOM"},
      {"nom.qst", "nom"},
      {"Nom.Qst", "Nom"},
      {"dossier/NOM.QST", "dossier/NOM"},
      {"NOM.QST.QST", "NOM.QST"},
      {"KEPT.QST", "KEPT.QST"},  // KEPT.QST.QST is there: the old rule
      {"NOM.INX", "NOM.INX"},
      {"NOMQST", "NOMQST"},
      {".QST", ".QST"},
      {"dossier/.QST", "dossier/.QST"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base, base_name_of(c.argument)) << c.argument;
}

}  // namespace
}  // namespace kiz
