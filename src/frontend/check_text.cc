// Checks a text word by word as lexigard does, giving the place of every word it checks.
#include "frontend/check_text.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dictionary/byte_order.h"
#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

bool is_alnum(unsigned char c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// Looks the word up, and again with its full stop when lexigard would retry it; the word then
// ends with the full stop. The records before records[first] have been asked already and do
// not know the word as it stands.
bool knows_with_retry(DictionarySet* set, Word* word, std::size_t first = 0) {
  if (set_knows_word_from(set, first, word->text, word->length, word->key)) return true;
  if (!word->retry) return false;
  restore_full_stop(word);
  return set_knows_word(set, word->text, word->length, word->key);
}

void hand_over(TextCheck* c, std::uint64_t offset, const char* text, std::size_t length,
               bool full_stop, bool known) {
  if (!known) ++c->unknown;
  if (known && !c->options.report_known) return;
  c->sink(CheckedWord{offset, text, length, full_stop, known}, c->context);
}

// The parts of a word unknown whole that holds `-` or `/`, each trimmed and checked as if it
// were a token alone. False when the word holds neither or no part has a letter. Out of line:
// it runs for unknown words only.
[[gnu::noinline]] bool check_compound(TextCheck* c, const char* text, std::size_t length, bool retry,
                    std::uint64_t offset) {
  if (std::memchr(text, '-', length) == nullptr && std::memchr(text, '/', length) == nullptr) {
    return false;
  }
  struct Part {
    std::array<char, WORD_CAPACITY> buffer;
    Word word;
    std::size_t start;  // of the part's first letter, in the whole word
    std::size_t length;
    bool known;
  };
  std::array<Part, TOKEN_LIMIT / 2 + 1> parts;
  std::size_t count = 0;
  std::size_t begin = 0;
  while (begin <= length) {
    std::size_t end = begin;
    while (end < length && text[end] != '-' && text[end] != '/') ++end;
    Part& p = parts[count];
    // The part and the character that follows it, so that trimming arms the retry as it would
    // for the part alone: behind the last part, the full stop of the whole word.
    std::memcpy(p.buffer.data(), text + begin, end - begin);
    p.buffer[end - begin] = end < length ? text[end] : (retry ? '.' : '\0');
    p.buffer[end - begin + 1] = '\0';
    if (trim_token(p.buffer.data(), &p.word)) {
      p.start = begin + static_cast<std::size_t>(p.word.text - p.buffer.data());
      p.length = p.word.length;
      p.word.key = word_key(p.word.text, p.word.length);
      ++count;
    }
    begin = end + 1;
  }
  if (count < 2) return false;
  bool all_known = true;
  for (std::size_t i = 0; i < count; ++i) {
    parts[i].known = knows_with_retry(c->set, &parts[i].word);
    all_known = all_known && parts[i].known;
  }
  if (all_known) {
    hand_over(c, offset, text, length, retry, true);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Part& p = parts[i];
    hand_over(c, offset + p.start, p.word.text, p.length, p.word.length > p.length, p.known);
  }
  return true;
}

// check_word once the first `asked` records do not know the word as it stands: the other
// records and the word lists, the retry, the parts. Out of line: most words are known to the
// first record.
[[gnu::noinline]] void check_word_further(TextCheck* c, Word* word, std::uint64_t offset,
                                          std::size_t asked) {
  const std::size_t length = word->length;
  const bool retry = word->retry;
  if (knows_with_retry(c->set, word, asked)) {
    hand_over(c, offset, word->text, length, word->length > length, true);
    return;
  }
  if (c->options.compounds && check_compound(c, word->text, length, retry, offset)) return;
  hand_over(c, offset, word->text, length, word->length > length, false);
}

// Checks a word trimmed from a token: looks it up with the retry, and tries its parts. `first`
// is the set's first record, or nullptr when it has none.
void check_word(TextCheck* c, Word* word, std::uint64_t offset, Dictionary* first) {
  ++c->words;
  if (first != nullptr) {
    const int verdict = verify_keyed_word(word->text, word->length, word->key, first);
    if (verdict == VERIFY_OK || verdict == VERIFY_BAD_CASE) {
      if (c->options.report_known) hand_over(c, offset, word->text, word->length, false, true);
      return;
    }
  }
  check_word_further(c, word, offset, first != nullptr ? 1 : 0);
}

// The set's first record, which most words are checked against alone; nullptr when it has none.
Dictionary* first_record(const DictionarySet* set) {
  return set->records.empty() ? nullptr : set->records[0].get();
}

// Checks the token read: skips an address, trims it and checks the word.
void check_token(TextCheck* c) {
  const std::size_t n = static_cast<std::size_t>(c->token_length);
  c->token[n] = '\0';
  c->token_length = 0;
  if (c->options.skip_addresses) {
    if (c->in_address) return;
    if (looks_like_address(c->token.data(), n)) {
      c->in_address = true;
      return;
    }
  }
  Word word;
  if (!trim_token(c->token.data(), &word)) return;  // no letter: neither counted nor checked
  word.key = word_key(word.text, word.length);
  check_word(c, &word, c->token_start + static_cast<std::uint64_t>(word.text - c->token.data()),
             first_record(c->set));
}

// Takes the token b[start, start + n), which whitespace follows, the long way: as the byte loop
// of feed_check would, through the token buffer. Out of line: it runs for a few tokens only.
[[gnu::noinline]] void check_token_bytes(TextCheck* c, const std::uint8_t* b, std::size_t start,
                                         std::size_t n) {
  c->token_start = c->offset + start;
  c->in_run = true;
  c->in_address = false;
  std::memcpy(c->token.data(), b + start, n);
  c->token_length = static_cast<int>(n);
  check_token(c);
}

// Bytes of a piece whose bit maps are made at once, so that they stay in the nearest cache.
constexpr std::size_t WINDOW = 4096;

// Bit maps of a window of the bytes fed, as the scanner makes them for a chunk: bit i % 8 of
// byte i / 8 stands for byte `start + i`. Past `limit` the bytes count as neither whitespace
// nor marked, so that a token running up to there looks unfinished.
struct WindowMaps {
  std::size_t start;  // of the window, in the bytes fed
  std::size_t limit;  // behind the window's last byte; start == limit: nothing is mapped
  std::array<std::uint8_t, WINDOW / 8 + 16> space;
  std::array<std::uint8_t, WINDOW / 8 + 16> letter;
  // The bytes that send a token the long way: ':' and '@', which an address holds, and NUL,
  // which ends what trimming sees of a token.
  std::array<std::uint8_t, WINDOW / 8 + 16> marked;
};

// Marks the bytes ':', '@' and NUL of c[0, n), n a multiple of 64, as mark_text_bits marks
// whitespace.
void mark_address_bits(const std::uint8_t* c, std::size_t n, std::uint8_t* map) {
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t marks = 0;
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i at_sign = _mm_set1_epi8('@');
    const __m128i zero = _mm_setzero_si128();
    for (int g = 0; g < 4; ++g) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + at + 16 * g));
      const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, colon), _mm_cmpeq_epi8(v, at_sign)),
                                     _mm_cmpeq_epi8(v, zero));
      marks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * g);
    }
#else
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint8_t b = c[at + i];
      if (b == ':' || b == '@' || b == 0) marks |= std::uint64_t{1} << i;
    }
#endif
    store_le64(map + at / 8, marks);
  }
}

// Maps the window of b[0, n) that begins at `start` (below n).
void map_window(WindowMaps* m, const std::uint8_t* b, std::size_t start, std::size_t n) {
  const std::size_t size = n - start < WINDOW ? n - start : WINDOW;
  const std::size_t whole = size / 64 * 64;
  mark_text_bits(b + start, whole, m->space.data(), m->letter.data());
  mark_address_bits(b + start, whole, m->marked.data());
  std::size_t mapped = whole;
  if (whole < size) {
    // The last bytes, made up to 64 with bytes that are no whitespace.
    std::array<std::uint8_t, 64> tail;
    tail.fill('x');
    std::memcpy(tail.data(), b + start + whole, size - whole);
    mark_text_bits(tail.data(), 64, m->space.data() + whole / 8, m->letter.data() + whole / 8);
    mark_address_bits(tail.data(), 64, m->marked.data() + whole / 8);
    mapped += 64;
  }
  std::memset(m->space.data() + mapped / 8, 0, 16);
  std::memset(m->letter.data() + mapped / 8, 0, 16);
  std::memset(m->marked.data() + mapped / 8, 0, 16);
  m->start = start;
  m->limit = start + size;
}

// Words cut from the bit maps at once, before the first of them is checked, so that the kept
// answers of all of them are on their way from memory while the earlier ones are checked.
constexpr std::size_t MAPPED_BATCH = 64;

// A word cut from the bit maps: where it lies in the bytes fed, which stay as they are, its
// length and key, and its first set of kept answers in the first record.
struct MappedWord {
  const std::uint8_t* text;
  std::size_t length;
  WordKey key;
  KeptAnswerSet* set;  // left unset when the set has no record
};

// check_word_further for a word of a batch that the first record does not know as it stands
// (asked 1), or for any word when the set has no record (asked 0). The word is copied out with
// its NUL, as the fed bytes are not to be written and the retry and the word lists need one;
// the spare bytes let a key be read whole. `left`: the bytes fed from the word's first letter on.
[[gnu::noinline]] void check_mapped_further(TextCheck* c, const MappedWord& w, std::size_t left,
                                            std::uint64_t offset, std::size_t asked) {
  std::array<char, 64> copy;
  std::memcpy(copy.data(), w.text, left >= 48 ? 48 : w.length);
  copy[w.length] = '\0';
  Word word;
  word.text = copy.data();
  word.length = w.length;
  word.key = w.key;
  word.retry = w.text[w.length] == '.';
  check_word_further(c, &word, offset, asked);
}

// Checks the words of a batch cut from b[0, n) in order, as check_word checks each, handing
// the known ones to the sink too when `report_known`. The first record's found_case runs from
// one word to the next in a register, and is in the record again whenever anything else asks
// it.
template <bool report_known>
inline void check_batch_known(TextCheck* c, const std::uint8_t* b, std::size_t n,
                              const MappedWord* word, std::size_t count, Dictionary* record) {
  const MappedWord* const end = word + count;
  std::uint64_t checked = c->words;
  unsigned found_case = static_cast<unsigned>(record->found_case) & 3u;
  for (; word != end; ++word) {
    ++checked;
    const char* const text = reinterpret_cast<const char*>(word->text);
    int verdict;
    if (word->length <= static_cast<std::size_t>(ANSWER_KEY_BYTES)) [[likely]] {
      verdict = verify_short_word(text, word->length, word->key, word->set, record, &found_case);
    } else {
      // Too long for kept answers: the set is not looked at.
      verdict = verify_next_word(text, word->length, word->key, 0, record, &found_case);
    }
    if (verdict == VERIFY_OK || verdict == VERIFY_BAD_CASE) [[likely]] {
      if constexpr (report_known) {
        c->words = checked;
        record->found_case = static_cast<std::int16_t>(found_case);
        hand_over(c, c->offset + static_cast<std::size_t>(word->text - b), text, word->length,
                  false, true);
      }
      continue;
    }
    c->words = checked;
    record->found_case = static_cast<std::int16_t>(found_case);
    const auto at = static_cast<std::size_t>(word->text - b);
    check_mapped_further(c, *word, n - at, c->offset + at, 1);
    found_case = static_cast<unsigned>(record->found_case) & 3u;
  }
  c->words = checked;
  record->found_case = static_cast<std::int16_t>(found_case);
}

inline void check_batch(TextCheck* c, const std::uint8_t* b, std::size_t n,
                        const MappedWord* words, std::size_t count, Dictionary* record) {
  if (record == nullptr) [[unlikely]] {
    for (const MappedWord* word = words; word != words + count; ++word) {
      ++c->words;
      const auto at = static_cast<std::size_t>(word->text - b);
      check_mapped_further(c, *word, n - at, c->offset + at, 0);
    }
  } else if (c->options.report_known) {
    check_batch_known<true>(c, b, n, words, count, record);
  } else {
    check_batch_known<false>(c, b, n, words, count, record);
  }
}

using BatchCheck = void (*)(TextCheck* c, const std::uint8_t* b, std::size_t n,
                            const MappedWord* words, std::size_t count, Dictionary* record);

// The token loop of feed_check on the bit maps: checks the tokens of b[at, n) that lie whole in
// it, are shorter than TOKEN_LIMIT and follow whitespace, in order, as the byte loop would, and
// returns where it stopped: n, or the first byte of a token the byte loop must take (one that
// may run on into the next bytes fed, one of TOKEN_LIMIT characters or more, or the rest of a
// run of non-whitespace cut at TOKEN_LIMIT). Called with no token being read. The words are
// checked a batch at a time by check_words (check_batch).
template <BatchCheck check_words>
std::size_t check_mapped(TextCheck* c, const std::uint8_t* b, std::size_t at, std::size_t n,
                         WindowMaps* m) {
  if (c->in_run && !WHITESPACE[b[at]]) return at;  // the rest of a run cut at TOKEN_LIMIT
  // As in lexigard's loop, words are cut a batch at a time, each one's kept answers asked for
  // as it is cut, and checked where they lie once the batch is full or a token must be taken
  // another way.
  std::array<MappedWord, MAPPED_BATCH> batch;
  std::size_t count = 0;
  Dictionary* const record = first_record(c->set);
  const bool skip_addresses = c->options.skip_addresses;
  const std::uint8_t* const fed_end = b + n;
  // Every token from here on follows whitespace: none continues the run before `at`, and
  // whatever a token leaves in in_run and in_address is reset by the whitespace behind it.
  std::size_t p = at;
  while (p < n) {
    if (p < m->start || p >= m->limit) map_window(m, b, p, n);
    const std::uint8_t* const space_map = m->space.data();
    const std::size_t window = m->limit - m->start;
    const std::uint8_t* const text = b + m->start;  // the window's bytes
    // The tokens' first bytes, found a 64-byte block of the window at a time; the byte at p
    // begins one unless it is whitespace.
    const std::size_t r = p - m->start;
    std::size_t block = r / 64 * 64;
    std::uint64_t spaces = load_le64(space_map + block / 8);
    std::uint64_t starts = token_starts_from(spaces, r % 64);
    for (;;) {
      if (starts == 0) {
        const std::uint64_t carry = spaces >> 63;
        block += 64;
        if (block >= window) {  // whitespace up to the window's end
          p = m->limit;
          break;
        }
        spaces = load_le64(space_map + block / 8);
        starts = token_starts(spaces, carry);
        continue;
      }
      const std::size_t start = block + static_cast<std::size_t>(std::countr_zero(starts));
      starts &= starts - 1;
      const auto size = static_cast<std::size_t>(std::countr_zero(bits_from(space_map, start)));
      if (start + size >= window || size >= TOKEN_LIMIT) [[unlikely]] {
        p = m->start + start;
        if (start >= window) {  // whitespace up to the window's end
          p = m->limit;
          break;
        }
        if (size >= TOKEN_LIMIT || m->limit == n) {
          check_words(c, b, n, batch.data(), count, record);
          c->in_run = false;
          c->in_address = false;
          return p;
        }
        m->limit = m->start;  // a token that runs past the window: mapped anew from it on
        break;
      }
      const std::uint64_t mask = (std::uint64_t{1} << size) - 1;
      if ((bits_from(m->marked.data(), start) & mask) != 0) [[unlikely]] {
        check_words(c, b, n, batch.data(), count, record);
        count = 0;
        check_token_bytes(c, b, m->start + start, size);
        continue;
      }
      const std::uint64_t letters = bits_from(m->letter.data(), start) & mask;
      if (letters == 0) continue;  // no letter, so no address either: not a word
      const auto first = static_cast<std::size_t>(std::countr_zero(letters));
      const auto length = static_cast<std::size_t>(64 - std::countl_zero(letters)) - first;
      const std::uint8_t* const w = text + start + first;
      // The key and the four bytes below are read from w, or, near the end of the bytes fed,
      // from a copy of the word made up with NULs.
      const std::uint8_t* bytes = w;
      std::array<std::uint8_t, 16> near_end;
      if (fed_end - w < static_cast<std::ptrdiff_t>(near_end.size())) [[unlikely]] {
        near_end.fill(0);
        std::memcpy(near_end.data(), w, static_cast<std::size_t>(fed_end - w));
        bytes = near_end.data();
      }
      // "www." at its first letter, which looks_like_address takes for an address; an address
      // of any other kind holds a marked byte. The four bytes need not lie in the token: the
      // whitespace behind it is none of them.
      std::uint32_t head;
      std::uint32_t lower;
      std::uint32_t upper;
      std::memcpy(&head, bytes, 4);
      std::memcpy(&lower, "www.", 4);
      std::memcpy(&upper, "WWW.", 4);
      if ((head == lower || head == upper) && skip_addresses) [[unlikely]] {
        check_words(c, b, n, batch.data(), count, record);
        count = 0;
        check_token_bytes(c, b, m->start + start, size);
        continue;
      }
      MappedWord* const cut = &batch[count];
      cut->text = w;
      cut->length = length;
      // Half by half, which keeps the loop's values in registers.
      WordKey key;
      key.low = load_le64(bytes) & KEY_MASKS[0][length];
      key.high = load_le64(bytes + 8) & KEY_MASKS[1][length];
      cut->key = key;
      if (record != nullptr) {
        KeptAnswerSet* const set = first_answer_set(key, record);
        cut->set = set;
        __builtin_prefetch(set);
      }
      if (++count == MAPPED_BATCH) {
        check_words(c, b, n, batch.data(), count, record);
        count = 0;
      }
    }
  }
  check_words(c, b, n, batch.data(), count, record);
  c->in_run = false;
  c->in_address = false;
  return n;
}

// The token loop of feed_check. It is compiled twice where the compiler can, as lexigard's
// checking loop is: once for any x86-64 machine and once for those with the bit-manipulation
// instructions that cutting words from the bit maps and taking their outcomes use on every word.
// In each copy the cutting is inlined, and the checking of a batch is a function of its own
// with the lookups inlined, so that the values of each loop stay in registers.
template <BatchCheck check_words>
void feed_loop(TextCheck* c, const std::uint8_t* b, std::size_t n) {
  WindowMaps maps;
  maps.start = 0;
  maps.limit = 0;
  std::size_t i = 0;
  while (i < n) {
    if (c->token_length == 0) {
      // Between tokens: those that lie whole in the bytes are cut from the bit maps.
      i = check_mapped<check_words>(c, b, i, n, &maps);
      if (i == n) break;
      c->token_start = c->offset + i;
      if (!c->in_run) c->in_address = false;
      c->in_run = true;
    }
    // Within a token: up to TOKEN_LIMIT characters; the 41st begins the next token.
    std::size_t room = static_cast<std::size_t>(TOKEN_LIMIT - c->token_length);
    const std::size_t stop = n - i < room ? n : i + room;
    std::size_t end = i;
    while (end < stop && !WHITESPACE[b[end]]) ++end;
    std::memcpy(c->token.data() + c->token_length, b + i, end - i);
    c->token_length += static_cast<int>(end - i);
    i = end;
    room = static_cast<std::size_t>(TOKEN_LIMIT - c->token_length);
    if (room == 0 || i < n) check_token(c);  // cut at 40, or ended by whitespace
  }
}

// A batch's checking, made a function of its own for each loop with the lookups inlined. GCC
// is kept from copying it again for the calls whose count is MAPPED_BATCH.
#if defined(__clang__)
#define LEXIGARD_BATCH_STEP [[gnu::noinline, gnu::flatten]]
#else
#define LEXIGARD_BATCH_STEP [[gnu::noinline, gnu::noclone, gnu::flatten]]
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LEXIGARD_BIT_INSTRUCTIONS 1
[[gnu::target("bmi,bmi2,lzcnt,popcnt")]] LEXIGARD_BATCH_STEP void check_batch_with_bit_instructions(
    TextCheck* c, const std::uint8_t* b, std::size_t n, const MappedWord* words,
    std::size_t count, Dictionary* record) {
  check_batch(c, b, n, words, count, record);
}
[[gnu::target("bmi,bmi2,lzcnt,popcnt"), gnu::flatten]] void feed_with_bit_instructions(
    TextCheck* c, const std::uint8_t* b, std::size_t n) {
  feed_loop<check_batch_with_bit_instructions>(c, b, n);
}
#endif

LEXIGARD_BATCH_STEP void check_batch_plainly(TextCheck* c, const std::uint8_t* b, std::size_t n,
                                             const MappedWord* words, std::size_t count,
                                             Dictionary* record) {
  check_batch(c, b, n, words, count, record);
}
[[gnu::flatten]] void feed_plainly(TextCheck* c, const std::uint8_t* b, std::size_t n) {
  feed_loop<check_batch_plainly>(c, b, n);
}

}  // namespace

bool looks_like_address(const char* token, std::size_t length) {
  const auto* t = reinterpret_cast<const unsigned char*>(token);
  std::size_t start = 0;
  while (start < length && !is_alnum(t[start])) ++start;
  const std::string_view s(token + start, length - start);
  if (s.starts_with("www.") || s.starts_with("WWW.") || s.starts_with("mailto:")) return true;
  // A scheme: letters, digits, +, - and . right before "://", beginning with a letter.
  for (std::size_t mark = s.find("://"); mark != std::string_view::npos;
       mark = s.find("://", mark + 1)) {
    std::size_t begin = mark;
    while (begin > 0 && (is_alnum(static_cast<unsigned char>(s[begin - 1])) ||
                         s[begin - 1] == '+' || s[begin - 1] == '-' || s[begin - 1] == '.')) {
      --begin;
    }
    while (begin < mark && !is_letter(static_cast<unsigned char>(s[begin]))) ++begin;
    if (begin < mark) return true;
  }
  const std::size_t at = s.find('@');
  if (at != std::string_view::npos && at > 0 && at + 1 < s.size() &&
      is_alnum(static_cast<unsigned char>(s[at - 1])) &&
      is_alnum(static_cast<unsigned char>(s[at + 1]))) {
    const std::size_t dot = s.find('.', at + 1);
    return dot != std::string_view::npos && dot + 1 < s.size() &&
           is_alnum(static_cast<unsigned char>(s[dot + 1]));
  }
  return false;
}

void start_check(TextCheck* check, DictionarySet* set, const CheckOptions& options, WordSink sink,
                 void* context) {
  check->set = set;
  check->options = options;
  check->sink = sink;
  check->context = context;
  check->token_length = 0;
  check->token_start = 0;
  check->offset = 0;
  check->in_run = false;
  check->in_address = false;
  check->words = 0;
  check->unknown = 0;
}

void feed_check(TextCheck* c, const char* bytes, std::size_t n) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
#ifdef LEXIGARD_BIT_INSTRUCTIONS
  static const bool bit_instructions =
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("popcnt");
  if (bit_instructions) {
    feed_with_bit_instructions(c, b, n);
  } else {
    feed_plainly(c, b, n);
  }
#else
  feed_plainly(c, b, n);
#endif
  c->offset += n;
}

void end_check(TextCheck* check) {
  if (check->token_length > 0) check_token(check);
  check->in_run = false;
  check->in_address = false;
}

void check_span(DictionarySet* set, const CheckOptions& options, const char* bytes, std::size_t n,
                WordSink sink, void* context, std::uint64_t* words, std::uint64_t* unknown) {
  TextCheck check;
  start_check(&check, set, options, sink, context);
  feed_check(&check, bytes, n);
  end_check(&check);
  if (words != nullptr) *words = check.words;
  if (unknown != nullptr) *unknown = check.unknown;
}

}  // namespace lexigard
