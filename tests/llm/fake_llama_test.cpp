// The stand-in completion program is what every later structuring and cleaning test talks to, so
// its own answers are checked here: a grouping that uses each line once, in order; cleaner
// requests answered from canned answers or by its built-in rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "system/process.hpp"
#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// One recognised line as it appears in a prompt. Its id is not stored here: prompt_for() takes it
// from the position in the vector.
struct Line {
  const char* box;  // "x,y,h"
  const char* text;
};

class FakeLlamaTest : public ::testing::Test {
 protected:
  // The program refuses to run without a model file, but these few bytes are enough for it. The
  // file is written once, not by run(), so a test can delete it to provoke the refusal.
  FakeLlamaTest() { write_file(tmp_ / "model.gguf", "weights"); }

  // Overwrites the same prompt and schema files on each call, so runs within a test must follow
  // one another. Extra arguments go after the regular ones, and the timeout keeps a hanging child
  // from blocking the tests.
  system::ProcessResult run(const std::string& prompt, const std::string& schema, std::vector<std::string> extra = {}) {
    write_file(tmp_ / "prompt.txt", prompt);
    write_file(tmp_ / "schema.json", schema);
    system::ProcessSpec child;
    child.argv = {FAKE_LLAMA_COMPLETION,          "-m",  (tmp_ / "model.gguf").string(), "-f",
                  (tmp_ / "prompt.txt").string(), "-jf", (tmp_ / "schema.json").string()};
    child.argv.insert(child.argv.end(), extra.begin(), extra.end());
    child.timeout = std::chrono::seconds(20);
    return system::run_process(child);
  }

  // Builds a structuring prompt with tab-separated rows of id, box and text. Two lines give the
  // heading "LINES (2 lines, ids 0 to 1, each used exactly once):". The vector must not be empty,
  // because the last id is computed as size() - 1 on an unsigned value.
  static std::string prompt_for(const std::vector<Line>& lines) {
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      body += std::to_string(i) + "\t" + lines[i].box + "\t" + lines[i].text + "\n";
    }
    // The example block comes first in real prompts and must not be mistaken for the input.
    return "<|im_start|>user\nEXAMPLE LINES:\n0\t0.1,0.1,0.1\tExample\nEXAMPLE JSON:\n{}\n\nLINES (" +
           std::to_string(lines.size()) + " lines, ids 0 to " + std::to_string(lines.size() - 1) +
           ", each used exactly once):\n" + body + "\nJSON:<|im_end|>\n<|im_start|>assistant\n";
  }

  TempDir tmp_;
};

TEST_F(FakeLlamaTest, GroupsTheExampleLinesByItsRules) {
  const std::vector<Line> lines = {
      {"0.050,0.050,0.060", "Meeting notes"},
      {"0.050,0.120,0.030", "We agreed to ship on Fri-"},
      {"0.050,0.160,0.030", "day and review the results."},
      {"0.050,0.220,0.045", "Next steps"},
      {"0.070,0.280,0.030", "- Write the changelog"},
      {"0.070,0.320,0.030", "- Tag the release"},
      {"0.050,0.400,0.030", "Name"},
      {"0.500,0.400,0.030", "Owner"},
      {"0.050,0.440,0.030", "Docs"},
      {"0.500,0.440,0.030", "Ada"},
      {"0.050,0.520,0.030", "Run it with:"},
      {"0.090,0.560,0.028", "npm run build"},
      {"0.090,0.600,0.028", "npm test"},
      {"0.050,0.660,0.030", "Then check the output."},
      {"0.800,0.950,0.025", "Page 2"},
  };
  auto result = run(prompt_for(lines), R"({"type":"object"})");
  ASSERT_TRUE(result.succeeded()) << result.err;
  EXPECT_EQ(json::parse(result.out), json::parse(R"({"blocks":[
      {"type":"heading","level":1,"lineIds":[0]},
      {"type":"paragraph","lineIds":[1,2]},
      {"type":"heading","level":1,"lineIds":[3]},
      {"type":"list","ordered":false,"lineIds":[4,5]},
      {"type":"paragraph","lineIds":[6,7,8,9,10,11,12,13]}],
    "dropped":[{"lineId":14,"reason":"page number"}]})"));
}

TEST_F(FakeLlamaTest, EveryLineIsUsedOnceInOrder) {
  // The inputs cover a single line, numbered items with both "1." and "2)", a bare number, and a
  // text with a tab in it. That tab is also the column separator, so it must not cost the line its
  // id.
  const std::vector<std::vector<Line>> inputs = {
      {{"0.1,0.1,0.03", "Only one line"}},
      {{"0.1,0.1,0.03", "1. First step"}, {"0.1,0.2,0.03", "2) Second step"}, {"0.1,0.3,0.03", "12"}},
      {{"0.1,0.1,0.03", "• bullet"},
       {"0.1,0.2,0.03", "Short"},
       {"0.1,0.3,0.03", "Also short"},
       {"0.1,0.4,0.03", "A much longer line of ordinary running text, with commas."},
       {"0.1,0.5,0.03", "Tabs\tinside text"}},
  };
  for (const auto& lines : inputs) {
    auto result = run(prompt_for(lines), "{}");
    ASSERT_TRUE(result.succeeded()) << result.err;
    auto answer = json::parse(result.out);
    std::vector<long long> used;
    for (const auto& block : answer["blocks"]) {
      ASSERT_TRUE(block["lineIds"].is_array() && !block["lineIds"].empty()) << result.out;
      // Ids are gathered from the blocks and then from the dropped list, so a line counts as used
      // wherever it ended up.
      for (const auto& id : block["lineIds"]) used.push_back(id.get<long long>());
    }
    for (const auto& d : answer["dropped"]) used.push_back(d["lineId"].get<long long>());
    // Dropped ids are appended after all block ids, so the list has to be sorted before it can be
    // compared with 0, 1, 2 and so on. A repeated id makes the list too long and a lost one too
    // short, and either fails the comparison.
    std::sort(used.begin(), used.end());
    std::vector<long long> expected(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) expected[i] = static_cast<long long>(i);
    EXPECT_EQ(used, expected) << result.out;
  }
  auto numbered = run(prompt_for(inputs[1]), "{}");
  // The two numbering styles share one ordered list. The bare "12" after them, id 2, is not part
  // of it.
  EXPECT_EQ(json::parse(numbered.out)["blocks"][0], json::parse(R"({"type":"list","ordered":true,"lineIds":[0,1]})"));
}

TEST_F(FakeLlamaTest, OtherPromptsGetTheSmallestAnswerTheSchemaAllows) {
  // The two arrays differ on purpose. "found" has no minimum and stays empty, while "answers"
  // needs two items, which take the values 0 and 1 of the enum in turn and false for the boolean.
  auto result = run("Find secrets in: nothing here", R"({"type":"object","properties":{
      "found":{"type":"array","items":{"type":"object"}},
      "answers":{"type":"array","minItems":2,"items":{"type":"object",
          "properties":{"n":{"type":"integer","enum":[0,1]},"yes":{"type":"boolean"}},"required":["n","yes"]}}},
      "required":["found","answers"]})");
  ASSERT_TRUE(result.succeeded()) << result.err;
  EXPECT_EQ(result.out, R"({"found":[],"answers":[{"n":0,"yes":false},{"n":1,"yes":false}]})"
                        "\n");
}

TEST_F(FakeLlamaTest, ScriptedRunsAreConsumedInOrder) {
  // Each run is a new process, so the place in this queue has to be kept outside the program's
  // memory for the second run to get the second entry.
  write_file(tmp_ / "script.json", R"([{"stdout":"first"},{"stderr":"bad\n","exit":4}])");
  ScopedEnv script("LUMISCRIBE_FAKE_LLAMA_SCRIPT", (tmp_ / "script.json").string());
  auto one = run("p", "{}");
  auto two = run("p", "{}");
  auto three = run("p", R"({"type":"object","required":["x"],"properties":{"x":{"type":"string"}}})");
  // Scripted output is passed on exactly as written, without the line end that the built-in
  // answers carry.
  EXPECT_EQ(one.out, "first");
  EXPECT_EQ(two.exit_code, 4);
  EXPECT_EQ(two.err, "bad\n");
  EXPECT_EQ(three.out, "{\"x\":\"\"}\n");  // queue empty: built-in answer
}

// The schema of a cleaner request: its answer is one list named `kind`.
std::string list_schema(const std::string& kind, const std::string& items = R"({"type":"object"})",
                        const std::string& extra = "") {
  // The extra text is pasted right after the items schema, so it must begin with a comma, as in
  // ,"minItems":2. With only the kind "found", the result declares one array property named
  // "found" and requires it.
  return R"({"type":"object","properties":{")" + kind + R"(":{"type":"array","items":)" + items + extra +
         R"(}},"required":[")" + kind + R"("]})";
}

// Wraps the text in the system, user and assistant turns of a cleaner request. It has no "LINES ("
// heading, which is what prompt_for() adds for structuring.
std::string chat(const std::string& user) {
  return "<|im_start|>system\nYou edit.<|im_end|>\n<|im_start|>user\n" + user + "<|im_end|>\n<|im_start|>assistant\n";
}

TEST_F(FakeLlamaTest, CannedAnswersAreChosenByRequestKindAndPromptText) {
  // "request" is compared with the name of the list in the schema, and "prompt" with a piece of
  // the prompt text. The last entry gives no request, so its prompt text alone selects it.
  write_file(tmp_ / "answers.json", R"([
      {"request":"found","prompt":"person's name","answer":{"found":[{"id":0,"text":"Ana","kind":"name"}]}},
      {"request":"passages","times":1,"answer":"not json at all"},
      {"request":"passages","prompt":"earlier tries","answer":{"passages":[{"id":0,"text":"fixed"}]}},
      {"answer":{"terms":[{"id":0,"text":"Globex","generic":"a customer"}]},"prompt":"organisation"}])");
  ScopedEnv answers("LUMISCRIBE_FAKE_LLAMA_ANSWERS", (tmp_ / "answers.json").string());
  const std::string passages = "PASSAGES:\n[0] Ana met Globex.\n\nJSON:";

  auto names = run(chat("List every person's name.\n" + passages), list_schema("found"));
  EXPECT_EQ(names.out, R"({"found":[{"id":0,"text":"Ana","kind":"name"}]})"
                       "\n");
  auto secrets = run(chat("List every secret.\n" + passages), list_schema("found"));
  EXPECT_EQ(secrets.out, "{\"found\":[]}\n");  // no entry matches: the built-in answer
  auto company = run(chat("List every name of an organisation.\n" + passages), list_schema("terms"));
  EXPECT_EQ(json::parse(company.out)["terms"][0]["generic"], "a customer");

  // "times" answers once and drops out; the next entry then needs its prompt text.
  auto first = run(chat("Rewrite each passage below.\n" + passages), list_schema("passages"));
  // An answer given as a string is printed as it stands with no line end, which lets a test feed
  // in output that is not JSON. Answers given as objects are printed as JSON with a line end.
  EXPECT_EQ(first.out, "not json at all");
  auto again = run(chat("Rewrite each passage below.\n" + passages), list_schema("passages"));
  EXPECT_EQ(again.out, R"({"passages":[{"id":0,"text":"Ana met Globex."}]})"
                       "\n");
  auto retry = run(chat("Passage [0] earlier tries: It came back empty.\n" + passages), list_schema("passages"));
  EXPECT_EQ(retry.out, R"({"passages":[{"id":0,"text":"fixed"}]})"
                       "\n");
  // The file began with four entries. The one limited to a single use has been removed from the
  // file itself, so the next process does not see it, and the three without a limit remain.
  EXPECT_EQ(json::parse(read_file(tmp_ / "answers.json")).size(), 3U);

  // A scripted run's output still wins, and structuring keeps its built-in grouping.
  write_file(tmp_ / "script.json", R"([{"stdout":"scripted"}])");
  ScopedEnv script("LUMISCRIBE_FAKE_LLAMA_SCRIPT", (tmp_ / "script.json").string());
  // This request also matches the first canned answer, so the result shows which source goes
  // first. It uses up the script's only entry, and the structuring run after it reaches the
  // built-in grouping.
  EXPECT_EQ(run(chat("List every person's name.\n" + passages), list_schema("found")).out, "scripted");
  auto grouped = run(prompt_for({{"0.1,0.1,0.03", "A line of text that is long enough."}}), "{}");
  EXPECT_EQ(json::parse(grouped.out)["blocks"][0]["type"], "paragraph");
}

TEST_F(FakeLlamaTest, BuiltInCleanerAnswers) {
  // Rewrites come back unchanged, so the rule checks decide; every passage shown is answered.
  auto rewrite = run(
      chat("Rewrite each passage below.\nPASSAGES:\n[0] Hello there.\n[7] Caf\u00e9 [email] \u201cok\u201d\n\nJSON:"),
      list_schema("passages"));
  ASSERT_TRUE(rewrite.succeeded()) << rewrite.err;
  EXPECT_EQ(json::parse(rewrite.out),
            json::parse(
                R"({"passages":[{"id":0,"text":"Hello there."},{"id":7,"text":"Caf\u00e9 [email] \u201cok\u201d"}]})"));

  // Word swaps take the first words offered, as many as asked for, each reversed by character.
  auto swaps = run(chat("Choose 3 different words from WORDS.\nJSON:"),
                   list_schema("swaps",
                               R"({"type":"object","properties":{"word":{"enum":["caf\u00e9","level","plan","x"]},)"
                               R"("replacement":{"type":"string"}},"required":["word","replacement"]})",
                               R"(,"minItems":3,"maxItems":4)"));
  // Reversing "café" by bytes would break the two-byte é, so it has to go by character. "level"
  // reads the same backwards and would be no change at all, so it becomes "levels". The fourth
  // word is left out because three were asked for.
  EXPECT_EQ(json::parse(swaps.out), json::parse(R"({"swaps":[{"word":"caf\u00e9","replacement":"\u00e9fac"},
      {"word":"level","replacement":"levels"},{"word":"plan","replacement":"nalp"}]})"));

  // Finding, confirmation and company requests find nothing and confirm nothing.
  auto confirm = run(chat("For each numbered question"),
                     list_schema("answers",
                                 R"({"type":"object","properties":{"n":{"type":"integer","enum":[0,1]},)"
                                 R"("yes":{"type":"boolean"}},"required":["n","yes"]})",
                                 R"(,"minItems":2,"maxItems":2)"));
  // The schema forces exactly two answers, so confirming nothing means a "no" for each question
  // and not an empty list.
  EXPECT_EQ(confirm.out, R"({"answers":[{"n":0,"yes":false},{"n":1,"yes":false}]})"
                         "\n");
  EXPECT_EQ(run(chat("Imagine this text leaked."), list_schema("terms")).out, "{\"terms\":[]}\n");
}

TEST_F(FakeLlamaTest, RejectsWhatTheRealProgramWould) {
  auto bad_flag = run("p", "{}", {"--grammar-file", "x"});
  EXPECT_EQ(bad_flag.exit_code, 1);
  EXPECT_EQ(bad_flag.err, "error: invalid argument: --grammar-file\n");
  auto bad_schema = run("p", "{not json");
  EXPECT_EQ(bad_schema.exit_code, 1);
  // Comes last because run() does not write the model file again, so every later run in this test
  // would fail for this reason.
  std::filesystem::remove(tmp_ / "model.gguf");
  auto no_model = run("p", "{}");
  EXPECT_EQ(no_model.exit_code, 1);
  EXPECT_NE(no_model.err.find("unable to load model"), std::string::npos);
}

}  // namespace
}  // namespace lumiscribe::llm
