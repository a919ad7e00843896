#include "base/grapheme.h"

#include <utf8proc.h>

namespace base {

namespace {

int boundClass(char32_t c) { return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass; }

bool controlClass(int k) {
  return k == UTF8PROC_BOUNDCLASS_CR || k == UTF8PROC_BOUNDCLASS_LF || k == UTF8PROC_BOUNDCLASS_CONTROL;
}

}  // namespace

// Clusters always break before and after a control character (but inside
// CR LF); before an ASCII character unless a sign that prepends stands
// before it; and between two characters of no joining kind (class Other:
// no mark, joiner, prepended sign, Hangul jamo, regional indicator or
// pictograph). None of these rules looks further back than prev. Two ASCII
// characters cost no lookup.
bool sureClusterBreak(char32_t prev, char32_t c) {
  if (prev < 0x80 && c < 0x80) return !(prev == U'\r' && c == U'\n');
  const int a = boundClass(prev), b = boundClass(c);
  if (a == UTF8PROC_BOUNDCLASS_CR && b == UTF8PROC_BOUNDCLASS_LF) return false;
  if (controlClass(a) || controlClass(b)) return true;
  if (c < 0x80) return a != UTF8PROC_BOUNDCLASS_PREPEND;
  return a == UTF8PROC_BOUNDCLASS_OTHER && b == UTF8PROC_BOUNDCLASS_OTHER;
}

bool clusterBreak(char32_t prev, char32_t c, std::int32_t& state) {
  return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(c),
                                          &state);
}

}  // namespace base
