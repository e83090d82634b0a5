// What the database knows of text beyond SQLite's own, made known to every connection:
//
// - the tokenizer of the full-text index, "qv_words": FTS5's unicode61 (diacritics removed) for
//   the words, and beside each word that English stemming changes its porter stem, marked. A
//   query word then matches every form of its stem, while a prefix still matches words as they
//   are written ("plann*" finds "planning", whose stem is "plan"), and the index's vocabulary of
//   unmarked terms is made of real words; a text marked as a speaker's (kSpeakerMark) has terms
//   of that speaker's own;
// - qv_fold(text): the text case-folded (Unicode, not only ASCII), to compare names whatever
//   their case; NULL stays NULL.
#pragma once

namespace qv {

// Stems in the index begin with this byte, which no word holds.
inline constexpr char kStemMark = '\x01';
// A text that begins with this byte, a speaker's key and this byte again is that speaker's: each
// of its words becomes a term of that speaker alone (the key and both marks before it), so the
// words one speaker said have an index of their own.
inline constexpr char kSpeakerMark = '\x02';

// For every connection this process opens from now on; calling it again changes nothing.
void register_text_functions();

}  // namespace qv
