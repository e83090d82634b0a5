#include "search/query_text.hh"

#include <glib.h>

namespace qv::search {
namespace {

constexpr size_t kMaxWords = 32;
constexpr size_t kMaxWordBytes = 100;
// A shorter beginning names too many words to be worth looking up as one.
constexpr size_t kMinPrefixChars = 3;

// A letter or digit, or a mark on one: what the index's tokenizer keeps of a text.
bool word_char(gunichar c) { return g_unichar_isalnum(c) || g_unichar_ismark(c); }

// Walks the text a character at a time; text that is not UTF-8 ends it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  size_t at() const { return at_; }
  gunichar peek() const {
    gunichar c = g_utf8_get_char_validated(text_.data() + at_, gssize(text_.size() - at_));
    return c == gunichar(-1) || c == gunichar(-2) ? 0 : c;
  }
  void next() {
    const char* here = text_.data() + at_;
    at_ = peek() ? size_t(g_utf8_next_char(here) - text_.data()) : text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The longest start of word that fits, cut between characters.
std::string capped(std::string_view word) {
  if (word.size() <= kMaxWordBytes) return std::string(word);
  const char* end = g_utf8_find_prev_char(word.data(), word.data() + kMaxWordBytes + 1);
  return std::string(word.data(), end ? size_t(end - word.data()) : 0);
}

std::string quoted(const std::vector<std::string>& words, const std::string& scope) {
  std::string out = "\"" + scope;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out + "\"";
}

}  // namespace

std::vector<Term> parse_query(std::string_view text) {
  std::vector<Term> terms;
  Reader r(text);
  size_t words = 0;
  bool in_phrase = false;
  Term phrase;
  bool last_word_open = false;  // the text ends in a word
  auto close_phrase = [&] {
    if (!phrase.words.empty()) terms.push_back(std::move(phrase));
    phrase = {};
  };
  while (!r.done() && words < kMaxWords) {
    gunichar c = r.peek();
    if (c == '"') {
      if (in_phrase) close_phrase();
      in_phrase = !in_phrase;
      r.next();
      continue;
    }
    if (!word_char(c)) {
      r.next();
      continue;
    }
    size_t start = r.at();
    while (!r.done() && word_char(r.peek())) r.next();
    std::string word = capped(text.substr(start, r.at() - start));
    ++words;
    last_word_open = r.done();
    if (in_phrase)
      phrase.words.push_back(std::move(word));
    else
      terms.push_back({{std::move(word)}});
  }
  close_phrase();
  if (last_word_open && !terms.empty() &&
      g_utf8_strlen(terms.back().words.back().c_str(), -1) >= glong(kMinPrefixChars))
    terms.back().prefix = true;
  return terms;
}

std::string match_expression(const std::vector<Term>& terms, const std::string& scope) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += " AND ";
    std::string q = quoted(t.words, scope);
    // A word not finished yet is any word it begins, or itself (and so its other forms).
    out += t.prefix ? "(" + q + "* OR " + q + ")" : q;
  }
  return out;
}

}  // namespace qv::search
