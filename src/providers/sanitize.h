#pragma once
// Cleaning a language model's rewrite before it is delivered. Models often
// wrap their answer: an introductory line ending in a colon ("Here is the
// cleaned text:"), a code fence, or quotation marks around the whole reply.
// Each wrapper is removed only when the dictated input was not itself wrapped
// that way.

#include <string>
#include <string_view>

namespace tindlewick::providers {

// The model's `output` for the transcript `input`, in this order: trimmed of
// Unicode white space; a first line beginning (ASCII case-insensitively) with
// "here is", "here's", "sure" or "certainly" and ending in a colon dropped; an
// enclosing ``` fence (at least 7 bytes) dropped with a first line that holds
// no blank (a language tag); then enclosing "..." and then \u201C...\u201D
// dropped when the marks of that pair occur nowhere inside. Every step trims
// what it keeps. Pure: no state, no failure; any thread.
std::string sanitize_llm_output(std::string_view input, std::string_view output);

}  // namespace tindlewick::providers
