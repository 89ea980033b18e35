// No text, however long, deep or malformed, crashes, hangs, reads outside memory or asks for
// unbounded memory: every failure is the expression error.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/builtin_functions.h"
#include "engine/expr/exp_handler.h"
#include "engine/files/engine_exceptions.h"
#include "platform/rtl/exceptions.h"
#include "testing/expressions.h"

// The bytes this test program holds, and the most it held since the last reset, counted by the
// global allocation functions, so that a test can tell what an evaluation asked for at its peak.
namespace {
// Both counters are in usable block sizes, not requested sizes, and are atomic because the global
// allocation functions can be called from several threads.
std::atomic<int64_t> g_live_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};

void* Allocate(std::size_t size) {
  // A request for zero bytes must still give a distinct non-null pointer, so it asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t live = g_live_bytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak_bytes.load();
  // A failed exchange reloads `peak`, so the loop ends once this value is stored or another thread
  // has recorded one at least as high.
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  // The size has to be read before the block is freed, and by the same measure Allocate added, or
  // the live count would drift.
  g_live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// The allocating and releasing forms are replaced together: a block that came from Allocate but
// bypassed Release would stay counted as live.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace engine {
namespace {

using testing_support::TestLink;

// Feeds texts to one link whose fields cover text, number, boolean and date as well as a missing
// and an unsupported type. The two counters let a test prove that its texts reached both outcomes,
// since a run in which everything is refused would otherwise pass.
class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.AddText("NAME", "SMITH     ");
    link.AddText("NAIM", "abc");
    link.AddNumber("CENA", 12.5);
    link.AddNumber("ID", 7);
    link.AddBoolean("DETALI", true);
    link.AddDate("DATA", 2444240);
    link.Add("GONE", kExpNone);
    link.Add("RAW", kExpOtherField)->held.SetText("\x01\x02");
  }

  // Parses and evaluates twice; only the expression error may come out.
  void Feed(const std::string& text) {
    try {
      TgsExpHandler handler(&link, text);
      TgsExpValue value;
      handler.Evaluate(value);
      // The second run meets nodes that still carry values and buffers from the first, so leftover
      // state shows up here.
      handler.Evaluate(value);
      (void)handler.ExpressionText();
      (void)handler.FieldList(kVarKindTableField);
      // Reached only when parsing, both evaluations and both listings succeed, so one text adds to
      // one counter at most.
      ++evaluated;
    } catch (const EDavevadExpression&) {
      ++refused;
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << text.substr(0, 200) << "\n raised a foreign error: " << e.Message();
    }
  }

  // The message of the expression error that evaluating `text` raises ("no error" when none),
  // and in `peak` the most memory it held above what was held before.
  std::string Refusal(const std::string& text, int64_t& peak) {
    const int64_t before = g_live_bytes.load();
    // The peak restarts from the current live count; the text itself was allocated earlier and is
    // therefore not part of the difference.
    g_peak_bytes = before;
    std::string message = testing_support::ErrorOf(&link, text);
    peak = g_peak_bytes.load() - before;
    return message;
  }

  TestLink link;
  int evaluated = 0;
  int refused = 0;
};

// A random expression of the language, mostly well formed.
class Generator {
 public:
  // A fixed seed makes a run repeatable with the same compiler and library.
  explicit Generator(uint32_t seed) : random_(seed) {}

  std::string Expression(int depth) {
    // Depth falls by one per level, which bounds the nesting of operators; in about 30 percent of
    // draws a branch ends early.
    if (depth <= 0 || Chance(30)) return Operand(depth);
    static const char* const kOperators[] = {" + ", "-", " * ", "/", "^", "**", " = ", "#", "<>", "!=", " > ",
                                             "<", ">=", "=>", "<=", "=<", " $ ", "==", " .AND. ", " .OR. ",
                                             " and ", " OR ", " EQ ", " ne ", " GT "};
    // The language does not fix the order in which these three draw random numbers, so another
    // compiler may build other texts from the same seed.
    std::string text = Expression(depth - 1) + Pick(kOperators) + Expression(depth - 1);
    if (Chance(15)) text = Pick({".NOT. ", "!", "NOT "}) + text;
    if (Chance(25)) text = "(" + text + ")";
    return text;
  }

  std::string Operand(int depth) {
    // Values 5 to 8 fall to the default, so four draws in nine give a function call.
    switch (Below(9)) {
      case 0:
        return Pick({"NAME", "naim", "CENA", "ID", "DETALI", "DATA", "GONE", "RAW", "x.CENA", "NOSUCH"});
      case 1:
        return Pick({"'abc'", "\"SM*\"", "[*TH]", "''", "' '", "'a,b)'", "'\x80\xff'"});
      case 2:
        return Pick({"1", "-5", "+2.5", "0", "1.2.3", "+", "-", "4242", "99999999999"});
      case 3:
        return Pick({".T.", ".f.", "{19800101}", "{}", "{01.01.1980}", "{31.02.2001}", "{xx}"});
      case 4:
        return "(" + (depth > 0 ? Expression(depth - 1) : std::string()) + ")";
      default: {
        const TgsFunctionReg& registry = BuiltinFunctionRegistry();
        std::string call = registry.FunctionName(static_cast<int32_t>(Below(static_cast<uint32_t>(registry.Count())))) + "(";
        // The count of 0 to 4 ignores what the function expects, so calls with too few or too many
        // arguments occur.
        const uint32_t arguments = Below(5);
        for (uint32_t i = 0; i < arguments; ++i) {
          if (i > 0) call += Chance(10) ? ",," : ", ";
          // At depth 0 an argument can itself be a call, and depth no longer limits this. It ends
          // because a call has 2 arguments on average and 4 in 9 of them are calls, about 0.89 new
          // calls for each one. A fifth call case in nine would give 1.11 and could recurse
          // without end.
          call += depth > 0 ? Expression(depth - 1) : Operand(0);
        }
        return call + ")";
      }
    }
  }

  std::string Noise(std::size_t length) {
    // The character after \xff must not be a hex digit, or the compiler would read it as part of
    // the escape.
    static const std::string kAlphabet = "abcNAMEcena01239.+-*/^=#<>!$()'\"[]{},  _\t\x01\x80\xff.TFANDORNOT";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[Below(static_cast<uint32_t>(kAlphabet.size()))];
    return text;
  }

  // Changes one byte by deleting, inserting or replacing it, which keeps the text close to a
  // well-formed one. The empty text is returned at once because Below needs at least 1.
  std::string Mutate(std::string text) {
    if (text.empty()) return text;
    const std::size_t at = Below(static_cast<uint32_t>(text.size()));
    switch (Below(3)) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, Noise(1)[0]);
        break;
      default:
        text[at] = Noise(1)[0];
        break;
    }
    return text;
  }

  // The distribution includes both ends, hence n - 1; with n = 0 that would wrap to 4294967295.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }

 private:
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Below(static_cast<uint32_t>(choices.size())));
  }
  // An array does not convert to an initializer list, so the operator table needs this overload.
  template <std::size_t N>
  std::string Pick(const char* const (&choices)[N]) {
    return choices[Below(N)];
  }

  std::mt19937 random_;
};

TEST_F(RobustnessTest, RandomTruncatedAndMutatedTexts) {
  Generator generate(20261221);
  for (int i = 0; i < 1500; ++i) {
    const std::string text = generate.Expression(static_cast<int>(generate.Below(5)));
    Feed(text);
    // The added 1 lets the cut keep the whole text, and it keeps the argument of Below above zero.
    Feed(text.substr(0, generate.Below(static_cast<uint32_t>(text.size()) + 1)));
    Feed(generate.Mutate(text));
  }
  for (int i = 0; i < 1500; ++i) Feed(generate.Noise(generate.Below(60)));
  EXPECT_GT(evaluated, 500) << "the generator should produce enough good texts";
  EXPECT_GT(refused, 500);
}

TEST_F(RobustnessTest, EveryPrefixOfLongTexts) {
  // Commas and parentheses inside the literals make many prefixes stop within an open literal, an
  // open call or both.
  const std::string text =
      "IIF(DETALI .AND. (CENA > 10 .OR. NAME = 'SM*'), PADL(STR(CENA, 8, 2), 12, '*'), "
      "SUBSTR(\"a,b)c\", AT('b', [a(b]), 2)) + DTOS({19800101}) + STRTRAN(UPPER(naim), 'B', '-', 1, 1)";
  for (std::size_t n = 0; n <= text.size(); ++n) Feed(text.substr(0, n));
  EXPECT_GT(evaluated, 0);
}

TEST_F(RobustnessTest, DeepAndLongTextsAreRefusedOrEvaluatedWithoutOverflow) {
  // Values on either side of both limits check the edges; 20000 checks that far deeper texts do
  // not exhaust the stack.
  const int kDepths[] = {kMaxNestingDepth - 2, kMaxNestingDepth + 1, kMaxExpressionDepth - 2, kMaxExpressionDepth + 1, 20000};
  for (const int n : kDepths) {
    SCOPED_TRACE(n);
    const std::string close(static_cast<std::size_t>(n), ')');
    std::string calls;
    for (int i = 0; i < n; ++i) calls += "UPPER(";
    Feed(std::string(static_cast<std::size_t>(n), '(') + "1" + close);
    Feed(calls + "'a'" + close);
    Feed(std::string(static_cast<std::size_t>(n), '(') + "1");
    std::string sum = "1";
    std::string nots;
    std::string ands = "DETALI";
    for (int i = 0; i < n; ++i) {
      // No parentheses here, yet the tree can grow tall: each operator node stands one above its
      // taller side.
      sum += "+1";
      nots += "(.NOT. ";
      ands += " .AND. DETALI";
    }
    Feed(sum);
    Feed(nots + "DETALI" + close);
    Feed(ands);
  }
  // Long flat texts that are not deep: a long literal, a long dotted name, many arguments.
  Feed("'" + std::string(200000, 'x') + "' $ NAME");
  std::string dotted = "A";
  for (int i = 0; i < 20000; ++i) dotted += ".B";
  Feed(dotted);
  std::string arguments = "STRTRAN('abc'";
  for (int i = 0; i < 50000; ++i) arguments += ",1";
  Feed(arguments + ")");
  Feed(std::string(100000, ' ') + "1" + std::string(100000, '\t'));
  // Long searches whose plain form costs the product of the lengths.
  const std::string run(300000, 'a');
  // The final b never occurs in the run, so a plain search would compare about 150000 characters
  // at each of 150000 starts, some 22 billion steps.
  const std::string pattern = std::string(150000, 'a') + "b";
  Feed("'" + pattern + "' $ '" + run + "'");
  Feed("'" + run + "' = '*" + pattern + "*'");
  Feed("AT('" + run.substr(0, 100000) + "', '" + run + "', 150000) + AT('" + pattern + "', '" + run + "')");
  Feed("STRTRAN('" + run + "', '" + pattern + "', 'x')");
  // Both texts are exactly 1048576 long, the largest length a result may have.
  Feed("PADL('a', 1048576) = SPACE(1048576)");
  Feed("AT('', 'abc', 2000000000) + AT('a', 'aaaa', 2000000000)");
  // Arguments at the ends of the 32-bit range make sums such as start plus count overflow if they
  // are computed in 32 bits.
  Feed("STRTRAN('aaaa', 'a', 'b', -2147483648, 2147483647)");
  Feed("SUBSTR('abc', -2147483648, 2147483647) + SUBSTR('abc', 2, -2147483648)");
  Feed("LEFT('abc', 10^300) + RIGHT('abc', -10^300) + STR(10^300, 20) + STR(0-10^300, 400, 2)");
  // In 32 bits, -2147483648 divided by -1 has no representable quotient, and 10^400 overflows a
  // double to infinity, which the whole-number check refuses.
  Feed("MOD(0-2147483648, -1) + MOD(10^18, 7) + INT(10^400) + CEILING(0/1)");
  Feed("STR(1, 10, 100000000) + STR(1, 10, 2147483647)");
  EXPECT_GT(evaluated, 5);
  EXPECT_GT(refused, 5);
}

TEST_F(RobustnessTest, TextResultsHaveOneCeilingAndChainsCostTheirLength) {
  // Each text asks for far more than the 1 MiB a result may have, or would hold every partial
  // result or every waiting operand (gigabytes for the longer ones): each is refused or
  // evaluated holding no more than the texts an evaluation may hold at once, and a little.
  constexpr int64_t kBound = kMaxHeldText + (8 << 20);
  // Gives n terms with n - 1 glues between them: three terms "a" joined by "+" make "a+a+a".
  auto joined = [](const std::string& term, int n, const std::string& glue) {
    std::string text = term;
    for (int i = 1; i < n; ++i) text += glue + term;
    return text;
  };
  std::string nested = "SPACE(4000)";
  // The loop adds 200 blocks to the first one, so the length is 201 * 4000 = 804000, under the
  // ceiling of 1048576.
  for (int i = 0; i < 200; ++i) nested = "SPACE(4000)+(" + nested + ")";
  // An operator evaluates its right side first and holds that text while the left side runs, so in
  // a chain that leans left the right-hand texts pile up. That is why some chains of comparisons
  // are refused for width although no single text is too long.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"STRTRAN(SPACE(100000), ' ', SPACE(100000))", "A Width value is required but invalid"},
      {joined("SPACE(1048576)", 255, "+"), "A Width value is required but invalid"},
      {joined("SPACE(1048576)", 255, "-"), "A Width value is required but invalid"},
      {"SPACE(1048576) + 'x'", "A Width value is required but invalid"},
      {"LEN(" + joined("SPACE(1000)", 1000, "+") + ") = 1000000", "no error"},
      {"LEN(" + nested + ") = 804000", "no error"},
      {joined("AT(SPACE(1048576), SPACE(1048576))", 60, " + "), "no error"},
      {joined("SPACE(1048576) = SPACE(1048576)", 60, " .AND. "), "no error"},
      {joined("UPPER(PADL('a', 1048576))", 60, " > "), "A Width value is required but invalid"},
      {joined("'x' $ UPPER(PADL('a', 1048576))", 60, " .OR. "), "no error"},
      // Texts grown by appending have room for twice their length: the room is what is held.
      {joined("STRTRAN(SPACE(1048576), ' ', 'x')", 40, " = "), "A Width value is required but invalid"},
      {"1/0", "A Divisor value is required but invalid"},
      {"MOD(1, 0)", "A Divisor value is required but invalid"},
      {"MOD(10^400, 3)", "A Number value is required but invalid"},
      {"MOD(10^300, 7) + MOD(0-10^300, 7)", "no error"},
      {"{31.02.2001}", "A Date value is required but invalid"},
      {"DTOS({31.02.2001})", "A Date value is required but invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    int64_t peak = 0;
    EXPECT_EQ(Refusal(c.text, peak), c.message);
    // The bound applies to refused texts too: a refusal that came only after the memory was taken
    // would fail here.
    EXPECT_LT(peak, kBound);
  }
}

}  // namespace
}  // namespace engine
