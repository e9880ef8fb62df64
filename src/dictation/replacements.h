#pragma once
// The user's dictionary applied to a transcript. Either one rule replaces the
// whole utterance, or every rule replaces its word or phrase wherever it
// occurs. Pure; any thread; never fails.

#include <string>
#include <string_view>
#include <vector>

#include "core/value_types.h"

namespace tindlewick::dictation {

// 1. Whole utterance: the first rule (list order) whose `from` is the whole
//    text, give or take white space around it and one of . ! ? , after it,
//    ignoring letter case, returns its `to` unchanged; nothing else happens.
// 2. Otherwise every rule in list order replaces each occurrence of its
//    `from` (ignoring letter case) in the result of the previous rule with
//    its `to`, scanning left to right without overlaps. Where `from` begins
//    or ends with a word character (a letter, a digit or "_"), the match must
//    begin or end at a word boundary there.
// `from` is matched as plain text and `to` is inserted as it stands ("$1" and
// "\1" included). Letter case follows Unicode simple case folding; white
// space and word characters are Unicode's. A rule with an empty `from`, or
// one that cannot be made into a pattern (invalid UTF-8), is skipped.
std::string apply_replacements(std::string_view text, const std::vector<DictionaryReplacement>& rules);

}  // namespace tindlewick::dictation
