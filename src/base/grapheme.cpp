/*
 * Answers the header's cluster walks from utf8proc's break rules and character properties.
 */
#include "base/grapheme.h"

#include <utf8proc.h>

namespace base::grapheme {

bool Breaks(char32_t prev, char32_t c, std::int32_t& state) {
  // The call updates state, so a walk must pass its pairs in line order.
  return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(c),
                                          &state);
}

bool joinerLookup(char32_t c) {
  const int k = utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass;
  return k == UTF8PROC_BOUNDCLASS_EXTEND || k == UTF8PROC_BOUNDCLASS_ZWJ;
}

}  // namespace base::grapheme
