// Which bytes the user's terminal shows: the character set of the output.
#pragma once

namespace kiz {

// Whether the output goes out as UTF-8 glyphs, from what the user's locale
// for characters (LC_CTYPE) turned out to be: loaded names the locale set up
// (nullptr when it could not be loaded) and codeset its character set.
// UTF-8 unless a locale was loaded that names a character set of its own
// other than UTF-8: the C and POSIX locales (also what is left when nothing
// is set) speak of no terminal at all, and a locale the system lacks (a
// LANG brought along by ssh, an account without one) says nothing either,
// while nearly every terminal today decodes UTF-8. Raw code page 437 bytes
// are for a terminal its user has said is not UTF-8.
bool utf8_output(const char* loaded, const char* codeset);

// utf8_output for the locale of the environment. The program itself stays
// in the C locale: its texts are code page 437 bytes and its numbers are
// written the DOS way, whatever the user's language.
bool locale_wants_utf8();

}  // namespace kiz
