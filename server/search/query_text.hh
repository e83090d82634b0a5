// What a user types into a search, as the index's query expression. Only letters and digits make
// words; each word goes to the index quoted, so quotes, stars, brackets, operators and NEAR are
// never its syntax. A "quoted phrase" is kept as a phrase (an unclosed one runs to the end), and
// the word being typed (the text ends in it) is also taken as the beginning of a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::search {

struct Term {
  std::vector<std::string> words;  // one word, or the words of a phrase
  bool prefix = false;             // the last word may go on
};

// The terms of the text, in order: at most 32 words, each of at most 100 bytes.
std::vector<Term> parse_query(std::string_view text);

// The terms as an expression of the index, all of them required; empty when there is none.
// A scope (a speaker's marked key) goes before each term's words, so they are that speaker's.
std::string match_expression(const std::vector<Term>& terms, const std::string& scope = "");

}  // namespace qv::search
