#include "db/text_functions.hh"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>

#include "core/text.hh"

namespace qv {
namespace {

using TokenFn = int (*)(void*, int, const char*, int, int, int);

struct Words {
  fts5_tokenizer unicode{}, porter{};
  Fts5Tokenizer* words = nullptr;
  Fts5Tokenizer* stems = nullptr;
  ~Words() {
    if (words) unicode.xDelete(words);
    if (stems) porter.xDelete(stems);
  }
};

int create(void* context, const char**, int, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(context);
  auto* w = new (std::nothrow) Words;
  if (!w) return SQLITE_NOMEM;
  void* unicode_context = nullptr;
  void* porter_context = nullptr;
  const char* word_args[] = {"remove_diacritics", "2"};
  const char* stem_args[] = {"unicode61", "remove_diacritics", "2"};
  int rc = api->xFindTokenizer(api, "unicode61", &unicode_context, &w->unicode);
  if (rc == SQLITE_OK) rc = api->xFindTokenizer(api, "porter", &porter_context, &w->porter);
  if (rc == SQLITE_OK) rc = w->unicode.xCreate(unicode_context, word_args, 2, &w->words);
  if (rc == SQLITE_OK) rc = w->porter.xCreate(porter_context, stem_args, 3, &w->stems);
  if (rc != SQLITE_OK) {
    delete w;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(w);
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* t) { delete reinterpret_cast<Words*>(t); }

// One tokenizing: each word is passed on when the next one arrives, so that the last word of a
// prefix query can go as it is written.
struct Call {
  Words* w;
  void* context;
  int flags;
  TokenFn emit;
  std::string scope;  // before every term: the speaker whose words these are, when a text names one
  std::string word;
  int start = 0, end = 0;
  bool held = false;

  std::string stem_of(const std::string& word) {
    std::string out = word;
    w->porter.xTokenize(w->stems, &out, FTS5_TOKENIZE_DOCUMENT, word.data(), int(word.size()),
                        [](void* into, int, const char* token, int n, int, int) {
                          static_cast<std::string*>(into)->assign(token, size_t(n));
                          return SQLITE_OK;
                        });
    return out;
  }

  int send(const std::string& token, bool colocated) {
    const std::string& term = scope.empty() ? token : scope + token;
    return emit(context, colocated ? FTS5_TOKEN_COLOCATED : 0, term.data(), int(term.size()), start, end);
  }

  // A query word matches the words that are their own stem and those marked with it.
  int pass(bool last) {
    if (last && (flags & FTS5_TOKENIZE_PREFIX)) return send(word, false);
    std::string stem = stem_of(word);
    if (flags & FTS5_TOKENIZE_QUERY) {
      int rc = send(stem, false);
      return rc == SQLITE_OK ? send(kStemMark + stem, true) : rc;
    }
    int rc = send(word, false);
    if (rc == SQLITE_OK && stem != word) rc = send(kStemMark + stem, true);
    return rc;
  }

  int take(const char* token, int n, int from, int to) {
    int rc = held ? pass(false) : SQLITE_OK;
    word.assign(token, size_t(n));
    start = from;
    end = to;
    held = true;
    return rc;
  }
};

int tokenize(Fts5Tokenizer* t, void* context, int flags, const char* text, int n, TokenFn emit) {
  auto* w = reinterpret_cast<Words*>(t);
  Call call{w, context, flags, emit, {}, {}};
  // A speaker's text: its words are that speaker's terms, placed as if the mark were not there.
  int skip = 0;
  if (n > 0 && text[0] == kSpeakerMark) {
    const void* close = std::memchr(text + 1, kSpeakerMark, size_t(n - 1));
    if (close) {
      skip = int(static_cast<const char*>(close) - text) + 1;
      call.scope.assign(text, size_t(skip));
    }
  }
  struct Shifted {
    Call* call;
    int by;
  } shifted{&call, skip};
  int rc = w->unicode.xTokenize(w->words, &shifted, flags, text + skip, n - skip,
                                [](void* c, int, const char* token, int len, int from, int to) {
                                  auto* s = static_cast<Shifted*>(c);
                                  return s->call->take(token, len, from + s->by, to + s->by);
                                });
  if (rc == SQLITE_OK && call.held) rc = call.pass(true);
  return rc;
}

fts5_tokenizer kWords{create, destroy, tokenize};

void fold(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string folded = casefold(std::string_view(text ? text : "", size_t(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

int add_to_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  if (sqlite3_create_function(db, "qv_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, fold,
                              nullptr, nullptr) != SQLITE_OK)
    return SQLITE_ERROR;
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return SQLITE_ERROR;
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  if (!api || api->iVersion < 2) return SQLITE_ERROR;
  return api->xCreateTokenizer(api, "qv_words", api, &kWords, nullptr);
}

}  // namespace

void register_text_functions() {
  // Registering the same entry point again changes nothing.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_to_connection));
}

}  // namespace qv
