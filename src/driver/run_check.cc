// The checking run: command line, title screen, loading, the words, the statistics.
#include "driver/run_check.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "scanner/scanner.h"
#include "verdict/verdict.h"

namespace lexigard {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// True when the unknown words would be written into the text being checked (`lexigard f >> f`),
// which the run would then read back and check again without end. An empty text is read to
// its end before anything is written, so it is let through.
bool output_is_input(std::FILE* input, std::FILE* out) {
  struct stat in_st;
  struct stat out_st;
  if (fstat(fileno(input), &in_st) != 0 || fstat(fileno(out), &out_st) != 0) return false;
  return S_ISREG(in_st.st_mode) && S_ISREG(out_st.st_mode) && in_st.st_dev == out_st.st_dev &&
         in_st.st_ino == out_st.st_ino && in_st.st_size > 0;
}

struct DictionaryReleaser {
  void operator()(Dictionary* d) const { release_dictionary(d); }
};

// The unknown words, gathered so that they reach the output stream in large pieces, unless they
// go to the screen, where each shows as it is found.
struct WordOutput {
  std::FILE* out;
  bool one_by_one;
  std::size_t used;
  std::array<char, 16 * 1024> bytes;
};

// Hands the gathered words to the stream; false once a write to it has failed. The stream's
// own buffer passes them on when it fills, so a failure shows at the latest one piece after
// the write that failed.
bool flush_words(WordOutput* o) {
  if (o->used != 0) std::fwrite(o->bytes.data(), 1, o->used, o->out);
  o->used = 0;
  return std::ferror(o->out) == 0;
}

// Adds a word of at most WORD_CAPACITY - 1 characters and its newline; false once a write to
// the stream has failed.
bool put_word(WordOutput* o, const char* text, std::size_t length) {
  if (o->one_by_one) {
    std::fwrite(text, 1, length, o->out);
    std::putc('\n', o->out);
    return std::ferror(o->out) == 0;
  }
  if (o->bytes.size() - o->used < static_cast<std::size_t>(WORD_CAPACITY) && !flush_words(o)) {
    return false;
  }
  std::memcpy(o->bytes.data() + o->used, text, length);
  o->bytes[o->used + length] = '\n';
  o->used += length + 1;
  return true;
}

// How the loop over the words went.
struct Counts {
  std::uint64_t words = 0;   // words checked, each once even when retried
  std::uint64_t errors = 0;  // words written as unknown
  int read_errno = 0;        // the reason the input could not be read to its end, or 0
  bool write_failed = false;  // the words could not all be written: the loop stopped there
};

// The words of a text in the order they are verified: cut a batch at a time, each batch's kept
// answers asked of the memory while the batch before it is verified.
struct WordBatch {
  std::array<CutWord, WORD_BATCH> words;
  std::array<KeptAnswerSet*, WORD_BATCH> sets;  // first_answer_set of each word's key
  std::size_t count;
};

// What a run keeps from word to word, but for found_case, which the loop holds itself.
struct RunState {
  Dictionary* d;
  std::uint64_t errors;
  WordOutput output;
  bool write_failed;  // a write of the unknown words failed: the loop stops at the batch's end
};

// A word that verify_next_word did not find: verified again with its full stop where it has
// one, and listed when still unknown. Returns found_case after it. After a failed write nothing
// more is verified or listed.
[[gnu::noinline]] unsigned check_unknown_word(RunState* r, Word* word, int verdict,
                                              unsigned found_case) {
  if (r->write_failed) return found_case;
  for (;;) {
    if (verdict == VERIFY_OK || verdict == VERIFY_BAD_CASE) return found_case;
    if (verdict != VERIFY_UNKNOWN) {
      flush_words(&r->output);
      std::fputs("ERROR RETURN FROM VERIFY\n", r->output.out);
      return found_case;
    }
    if (!word->retry) break;
    restore_full_stop(word);
    verdict = verify_next_word(word->text, word->length, word->key, kept_answer_set(word->key),
                               r->d, &found_case);
  }
  ++r->errors;
  if (!put_word(&r->output, word->text, word->length)) r->write_failed = true;
  return found_case;
}

// check_unknown_word for a word of a batch.
[[gnu::noinline]] unsigned check_unknown_cut_word(RunState* r, const CutWord& cut, int verdict,
                                                  unsigned found_case) {
  Word word;
  take_cut_word(cut, &word);
  return check_unknown_word(r, &word, verdict, found_case);
}

// The two steps of the loop that run for every word, each compiled on its own so that its
// values stay in registers: cutting a batch, and verifying one.
struct BatchSteps {
  bool (*cut)(Scanner* scanner, Dictionary* d, WordBatch* batch);
  unsigned (*verify)(RunState* r, WordBatch* batch, unsigned found_case);
};

}  // namespace

// The steps for any x86-64 machine or other processor, and, where the compiler can, for those
// with the bit-manipulation instructions (tzcnt, lzcnt, shlx, bzhi), which cutting words from
// the bit maps and taking their outcomes use on every word. The same source, batch_steps.inc,
// is compiled once for each.
namespace portable_steps {
#include "driver/batch_steps.inc"
}  // namespace portable_steps
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LEXIGARD_BIT_INSTRUCTIONS 1
#pragma GCC push_options
#pragma GCC target("bmi,bmi2,lzcnt,popcnt")
namespace bit_instruction_steps {
#include "driver/batch_steps.inc"
}  // namespace bit_instruction_steps
#pragma GCC pop_options
#endif

namespace {

BatchSteps choose_steps() {
#ifdef LEXIGARD_BIT_INSTRUCTIONS
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("popcnt")) {
    return {bit_instruction_steps::cut_batch, bit_instruction_steps::verify_batch};
  }
#endif
  return {portable_steps::cut_batch, portable_steps::verify_batch};
}

// Checks every word of the input; the scanner lives here, in the run's own frame. Stops at
// the end of the input, at a read error and after the first failed write of the unknown words.
void check_input(std::FILE* input, Dictionary* d, std::FILE* out, bool out_on_screen,
                 Counts* counts) {
  const BatchSteps steps = choose_steps();
  Scanner scanner;
  start_scanner(&scanner, input);
  std::array<char, WORD_CAPACITY> token;
  std::array<WordBatch, 2> batches;
  RunState r;
  r.d = d;
  r.errors = 0;
  r.output.out = out;
  r.output.one_by_one = out_on_screen;
  r.output.used = 0;
  r.write_failed = false;
  unsigned found_case = static_cast<unsigned>(d->found_case) & 3u;
  std::uint64_t words = 0;
  WordBatch* now = &batches[0];
  WordBatch* next = &batches[1];
  bool have = steps.cut(&scanner, d, now);
  for (;;) {
    if (!have) {
      // A word the batches cannot take: at a chunk's end, after a long run of whitespace, too
      // long, or in a chunk holding a NUL. It may read the next chunk.
      Word word;
      if (next_word_slowly(&scanner, token.data(), &word) == 0) break;
      ++words;
      const int verdict = verify_next_word(word.text, word.length, word.key,
                                           kept_answer_set(word.key), d, &found_case);
      found_case = check_unknown_word(&r, &word, verdict, found_case);
      if (r.write_failed) break;
      have = steps.cut(&scanner, d, now);
      continue;
    }
    // The next batch is cut before this one is verified; the chunk stays as it is meanwhile.
    const bool have_next = steps.cut(&scanner, d, next);
    words += now->count;
    found_case = steps.verify(&r, now, found_case);
    if (r.write_failed) break;
    std::swap(now, next);
    have = have_next;
  }
  // The scanner makes no call between the read that failed and here, so errno still holds its
  // reason.
  if (scanner.read_error) counts->read_errno = errno != 0 ? errno : EIO;
  if (r.write_failed || !flush_words(&r.output)) counts->write_failed = true;
  counts->words = words;
  counts->errors = r.errors;
}

}  // namespace

int run_check(int argc, char** argv, const Console& console) {
  std::FILE* out = console.out;
  std::FILE* err = console.err;
  if (argc != 2) {
    std::fputs("USAGE - lexigard <input file>\n", out);
    return EXIT_TROUBLE;
  }
  const std::unique_ptr<std::FILE, FileCloser> input(std::fopen(argv[1], "rb"));
  if (!input) {
    std::fprintf(out, "Error opening input file %s\n", argv[1]);
    return EXIT_TROUBLE;
  }
  if (output_is_input(input.get(), out)) {
    std::fprintf(err, "lexigard: %s: input file is output\n", argv[1]);
    return EXIT_TROUBLE;
  }

  std::fputs("\t\t\t\tLEXIGUARD\n", err);
  std::fputs("\t\t    The ultimate in spelling verifiers!\n\n", err);
  std::fputs("                            Press any key to continue.", err);
  console.wait_for_key(console.context);
  std::fputs("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", err);

  std::fputs("Initializing dictionary.\n", err);
  Dictionary* loaded = nullptr;
  const LoadStatus status = load_dictionary(&loaded, console.open_data, console.data_context);
  const std::unique_ptr<Dictionary, DictionaryReleaser> dictionary(loaded);
  if (status != LOAD_OK) {
    std::fputs(load_message(status), out);
    return EXIT_TROUBLE;
  }

  std::fputs("Starting spellcheck\n", err);
  const std::time_t start = std::time(nullptr);
  Counts counts;
  check_input(input.get(), dictionary.get(), out, console.out_on_screen, &counts);
  const std::time_t end = std::time(nullptr);
  if (counts.read_errno != 0) {
    std::fprintf(err, "lexigard: %s: %s\n", argv[1], std::strerror(counts.read_errno));
  }
  std::fprintf(err, "%" PRIu64 " words processed, %" PRIu64 " errors\n", counts.words,
               counts.errors);
  std::fprintf(err, "%ld seconds required for processing\n", static_cast<long>(end - start));

  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    std::fputs("Error writing the list of unknown words\n", err);
    return EXIT_TROUBLE;
  }
  if (counts.read_errno != 0) return EXIT_TROUBLE;
  return counts.errors == 0 ? EXIT_ALL_KNOWN : EXIT_UNKNOWN_FOUND;
}

}  // namespace lexigard
