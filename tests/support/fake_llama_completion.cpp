// Stand-in for llama.cpp's completion program, for tests only (never installed).
//
// It takes the same command line as the real program ("-m model -f prompt -jf schema" and the
// sampling flags the runner allows), reads the prompt and schema files, and answers:
//  - a structuring prompt (one with a "LINES (...):" section of "id<TAB>x,y,h<TAB>text" lines)
//    with a grouping of exactly those lines, decided by simple fixed rules: a short line that
//    stands alone (or is taller than its neighbours) is a heading, runs of lines starting with a
//    list marker are a list, a lone page number at the end is dropped, the rest are paragraphs;
//  - a rewrite request (schema property "passages") with every passage of its "PASSAGES:" section
//    back unchanged;
//  - a word-swap request (schema property "swaps") with the first words it may swap, each
//    replaced by its letters in reverse order;
//  - any other prompt (finding, confirmation and company requests among them) with the smallest
//    answer its schema allows: empty lists, every question answered no.
// A request's kind is the first name in its schema's top-level "required" list.
//
// Tests script it through files named in the environment:
//  LUMISCRIBE_FAKE_LLAMA_SCRIPT  a JSON array of runs, consumed one per invocation in order
//                                (the file is rewritten under a lock). Each run is an object:
//                                  "stdout"    text printed instead of the built-in answer
//                                  "suffix"    text printed after the answer
//                                  "stderr"    text printed on standard error
//                                  "exit"      exit code (default 0)
//                                  "signal"    die by this signal after printing
//                                  "delay_ms"  wait this long before answering
//                                  "sleeper"   true: first start a child that sleeps as long (it
//                                              shares the process group, to test group kills)
//                                When the queue is empty, the built-in answer is used.
//  LUMISCRIBE_FAKE_LLAMA_ANSWERS a JSON array of canned answers; the first entry that matches a
//                                request answers it:
//                                  "request"   only requests of this kind ("found", "answers",
//                                              "terms", "passages", "swaps", "blocks")
//                                  "prompt"    only prompts that contain this text
//                                  "answer"    a text is printed as it stands (so an answer
//                                              that is not JSON can be given); any other value
//                                              is printed as compact JSON and a line feed
//                                  "times"     answer this many requests, then drop out (the
//                                              file is rewritten under a lock); without it the
//                                              entry answers every matching request
//                                A scripted run's "stdout" still wins over a canned answer.
//  LUMISCRIBE_FAKE_LLAMA_LOG     a file to which every invocation appends one JSON line:
//                                {"pid", "args", "prompt", "schema", "sleeper"}.
// Everything is deterministic: the same files and script give the same answer.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void put(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void fail(const std::string& message, int code = 1) {
  put(STDERR_FILENO, message + "\n");
  std::_Exit(code);
}

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Options {
  std::vector<std::string> args;
  std::string model;
  std::string prompt_file;
  std::string schema_file;
};

Options parse_command_line(int argc, char** argv) {
  static const std::vector<std::string> kWithValue = {"-m", "-f", "-jf", "-s", "-n", "-c", "--temp"};
  static const std::vector<std::string> kSwitches = {"-no-cnv", "--no-display-prompt", "--simple-io", "--no-warmup"};
  Options options;
  for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
  for (std::size_t i = 0; i < options.args.size(); ++i) {
    const std::string& flag = options.args[i];
    if (std::find(kSwitches.begin(), kSwitches.end(), flag) != kSwitches.end()) continue;
    if (std::find(kWithValue.begin(), kWithValue.end(), flag) == kWithValue.end()) {
      fail("error: invalid argument: " + flag);
    }
    if (i + 1 == options.args.size()) fail("error: expected value for argument " + flag);
    const std::string& value = options.args[++i];
    if (flag == "-m") options.model = value;
    if (flag == "-f") options.prompt_file = value;
    if (flag == "-jf") options.schema_file = value;
  }
  return options;
}

// Reads a JSON array from a file and lets `take` pick from it and change it, under a lock so
// concurrent runs each see the other's changes. A changed array is written back.
template <typename Take>
std::optional<ordered_json> take_from_file(const char* path, const std::string& what, Take take) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("fake-llama-completion: cannot open " + what + " " + path, 2);
  ::flock(fd, LOCK_EX);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ordered_json list = text.find_first_not_of(" \t\r\n") == std::string::npos
                          ? ordered_json::array()
                          : ordered_json::parse(text, nullptr, false);
  if (!list.is_array()) fail("fake-llama-completion: the " + what + " is not a JSON array", 2);
  bool changed = false;
  std::optional<ordered_json> taken = take(list, changed);
  if (changed) {
    std::string rest = list.dump();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, rest.data(), rest.size(), 0) != static_cast<ssize_t>(rest.size())) {
      fail("fake-llama-completion: cannot rewrite the " + what, 2);
    }
  }
  ::close(fd);  // releases the lock
  return taken;
}

// Takes the first run off the script queue.
std::optional<ordered_json> next_scripted_run(const char* script_path) {
  return take_from_file(script_path, "script", [](ordered_json& queue, bool& changed) -> std::optional<ordered_json> {
    if (queue.empty()) return std::nullopt;
    ordered_json run = queue.front();
    queue.erase(queue.begin());
    changed = true;
    return run;
  });
}

// The request's kind: the first required property of the answer.
std::string request_kind(const json& schema) {
  if (!schema.is_object()) return "";
  auto required = schema.find("required");
  if (required == schema.end() || !required->is_array() || required->empty() || !(*required)[0].is_string()) {
    return "";
  }
  return (*required)[0].get<std::string>();
}

// The first canned answer whose conditions hold, used up by one when it has "times".
std::optional<ordered_json> canned_answer(const char* path, const std::string& kind, const std::string& prompt) {
  return take_from_file(path, "answers file", [&](ordered_json& entries, bool& changed) -> std::optional<ordered_json> {
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
      if (!entry->is_object() || !entry->contains("answer")) continue;
      if (entry->contains("request") && (*entry)["request"] != kind) continue;
      if (entry->contains("prompt") && prompt.find((*entry)["prompt"].get<std::string>()) == std::string::npos) {
        continue;
      }
      ordered_json answer = (*entry)["answer"];
      if (entry->contains("times")) {
        const long long left = (*entry)["times"].get<long long>() - 1;
        if (left > 0) {
          (*entry)["times"] = left;
        } else {
          entries.erase(entry);
        }
        changed = true;
      }
      return answer;
    }
    return std::nullopt;
  });
}

// ---- the built-in structuring answer ----

struct InputLine {
  long long id = 0;
  double h = 0;
  std::string text;
};

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The lines after the last "LINES (" header, up to the blank line that ends them.
std::optional<std::vector<InputLine>> input_lines(const std::string& prompt) {
  auto lines = split(prompt, '\n');
  std::optional<std::size_t> header;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("LINES (")) header = i;
  }
  if (!header) return std::nullopt;
  std::vector<InputLine> out;
  for (std::size_t i = *header + 1; i < lines.size() && !lines[i].empty() && lines[i] != "JSON:"; ++i) {
    auto fields = split(lines[i], '\t');
    if (fields.size() < 3) continue;
    auto box = split(fields[1], ',');
    InputLine line;
    line.id = std::strtoll(fields[0].c_str(), nullptr, 10);
    line.h = box.size() == 3 ? std::strtod(box[2].c_str(), nullptr) : 0.0;
    // A tab inside the text would have been split off; put it back.
    line.text = fields[2];
    for (std::size_t f = 3; f < fields.size(); ++f) line.text += "\t" + fields[f];
    out.push_back(std::move(line));
  }
  return out;
}

std::size_t word_count(const std::string& text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool starts_numbered(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
  return digits >= 1 && digits <= 3 && digits + 1 < text.size() && (text[digits] == '.' || text[digits] == ')') &&
         text[digits + 1] == ' ';
}

bool is_list_item(const std::string& text) {
  static const std::vector<std::string> kBullets = {"- ",      "* ",      "+ ",      "\u2022 ",
                                                    "\u00b7 ", "\u2013 ", "\u25e6 ", "\u25aa "};
  for (const auto& bullet : kBullets) {
    if (text.starts_with(bullet)) return true;
  }
  return starts_numbered(text);
}

bool is_page_number(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = lower;
  if (rest.starts_with("page ")) rest.remove_prefix(5);
  return !rest.empty() && rest.size() <= 4 &&
         std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool is_short(const std::string& text) {
  if (text.empty() || is_list_item(text) || word_count(text) > 6 || text.size() > 60) return false;
  return std::string_view(".,;:!?-").find(text.back()) == std::string_view::npos;
}

ordered_json group_lines(const std::vector<InputLine>& lines) {
  const std::size_t n = lines.size();
  std::vector<double> heights;
  for (const auto& line : lines) heights.push_back(line.h);
  std::sort(heights.begin(), heights.end());
  const double median = heights.empty() ? 0.0 : heights[heights.size() / 2];

  auto dropped_at = [&](std::size_t i) { return n > 1 && i == n - 1 && is_page_number(lines[i].text); };
  auto short_at = [&](std::size_t i) { return i < n && !dropped_at(i) && is_short(lines[i].text); };
  auto heading_at = [&](std::size_t i) {
    if (!short_at(i)) return false;
    const bool prev_short = i > 0 && short_at(i - 1);
    const bool next_short = short_at(i + 1);
    if (!prev_short && !next_short) return true;
    double neighbours = 0;
    if (i > 0) neighbours = std::max(neighbours, lines[i - 1].h);
    if (i + 1 < n) neighbours = std::max(neighbours, lines[i + 1].h);
    return neighbours > 0 && lines[i].h > 1.25 * neighbours;
  };

  ordered_json blocks = ordered_json::array();
  ordered_json dropped = ordered_json::array();
  std::string open_kind;  // "list" or "paragraph" while a block can still grow
  for (std::size_t i = 0; i < n; ++i) {
    const auto& line = lines[i];
    if (dropped_at(i)) {
      dropped.push_back(ordered_json{{"lineId", line.id}, {"reason", "page number"}});
      open_kind.clear();
      continue;
    }
    if (heading_at(i)) {
      int level = median > 0 && line.h >= 1.5 * median ? 1 : 2;
      blocks.push_back(ordered_json{{"type", "heading"}, {"level", level}, {"lineIds", {line.id}}});
      open_kind.clear();
      continue;
    }
    const std::string kind = is_list_item(line.text) ? "list" : "paragraph";
    if (kind == open_kind) {
      blocks.back()["lineIds"].push_back(line.id);
      continue;
    }
    ordered_json block{{"type", kind}};
    if (kind == "list") block["ordered"] = starts_numbered(line.text);
    block["lineIds"] = ordered_json::array({line.id});
    blocks.push_back(std::move(block));
    open_kind = kind;
  }
  return ordered_json{{"blocks", blocks}, {"dropped", dropped}};
}

// The smallest value a schema allows; the index spreads array items over an enum so that
// they differ.
ordered_json smallest_instance(const json& schema, std::size_t index = 0) {
  if (!schema.is_object()) return nullptr;
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array() && !e->empty()) {
    return (*e)[index % e->size()];
  }
  const std::string type = schema.value("type", "");
  if (type == "object") {
    ordered_json out = ordered_json::object();
    const json properties = schema.value("properties", json::object());
    for (const auto& key : schema.value("required", json::array())) {
      const std::string name = key.get<std::string>();
      out[name] = smallest_instance(properties.value(name, json::object()), index);
    }
    return out;
  }
  if (type == "array") {
    ordered_json out = ordered_json::array();
    const std::size_t count = schema.value("minItems", std::size_t{0});
    for (std::size_t i = 0; i < count; ++i) out.push_back(smallest_instance(schema.value("items", json::object()), i));
    return out;
  }
  if (type == "string") return "";
  if (type == "integer" || type == "number") return schema.value("minimum", 0);
  if (type == "boolean") return false;
  return nullptr;
}

// ---- the built-in cleaner answers ----

// The passages after the last "PASSAGES:" line, each "[id] text", up to the first other line.
std::vector<std::pair<long long, std::string>> shown_passages(const std::string& prompt) {
  auto lines = split(prompt, '\n');
  std::optional<std::size_t> header;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "PASSAGES:") header = i;
  }
  std::vector<std::pair<long long, std::string>> out;
  if (!header) return out;
  for (std::size_t i = *header + 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2) break;
    const std::string id = line.substr(1, close - 1);
    if (!std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) break;
    out.emplace_back(std::strtoll(id.c_str(), nullptr, 10), line.substr(close + 2));
  }
  return out;
}

// A word with its characters (not bytes) in reverse order.
std::string reversed_word(const std::string& word) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t length = 1;
    while (i + length < word.size() && (static_cast<unsigned char>(word[i + length]) & 0xC0) == 0x80) ++length;
    chars.push_back(word.substr(i, length));
    i += length;
  }
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out == word ? word + "s" : out;
}

ordered_json rewrite_answer(const std::string& prompt) {
  ordered_json passages = ordered_json::array();
  for (const auto& [id, text] : shown_passages(prompt)) passages.push_back(ordered_json{{"id", id}, {"text", text}});
  return ordered_json{{"passages", passages}};
}

ordered_json swap_answer(const json& schema) {
  const json list = schema.value("properties", json::object()).value("swaps", json::object());
  const json words = list.value("items", json::object())
                         .value("properties", json::object())
                         .value("word", json::object())
                         .value("enum", json::array());
  const std::size_t wanted = std::min(list.value("minItems", std::size_t{0}), words.size());
  ordered_json swaps = ordered_json::array();
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::string word = words[i].get<std::string>();
    swaps.push_back(ordered_json{{"word", word}, {"replacement", reversed_word(word)}});
  }
  return ordered_json{{"swaps", swaps}};
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_command_line(argc, argv);
  if (options.model.empty() || ::access(options.model.c_str(), R_OK) != 0) {
    fail("main: error: unable to load model '" + options.model + "'");
  }
  if (options.prompt_file.empty()) fail("error: no prompt file given");
  const auto prompt = slurp(options.prompt_file);
  if (!prompt) fail("error: failed to open file '" + options.prompt_file + "'");
  json schema = json::object();
  std::string schema_text;
  if (!options.schema_file.empty()) {
    auto text = slurp(options.schema_file);
    if (!text) fail("error: failed to open file '" + options.schema_file + "'");
    schema_text = *text;
    schema = json::parse(schema_text, nullptr, false);
    if (schema.is_discarded()) fail("error: failed to parse the JSON schema");
  }

  json run = json::object();
  if (const char* script = std::getenv("LUMISCRIBE_FAKE_LLAMA_SCRIPT"); script != nullptr && *script != '\0') {
    if (auto next = next_scripted_run(script)) run = *next;
  }
  const long long delay_ms = run.value("delay_ms", 0LL);

  long long sleeper = 0;
  if (run.value("sleeper", false)) {
    pid_t child = ::fork();
    if (child == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(delay_ms, 60'000LL)));
      std::_Exit(0);
    }
    sleeper = child;
  }

  if (const char* log = std::getenv("LUMISCRIBE_FAKE_LLAMA_LOG"); log != nullptr && *log != '\0') {
    ordered_json entry{{"pid", static_cast<long long>(::getpid())},
                       {"args", options.args},
                       {"prompt", *prompt},
                       {"schema", schema_text}};
    if (sleeper != 0) entry["sleeper"] = sleeper;
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      put(fd, dump(entry) + "\n");
      ::close(fd);
    }
  }

  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));

  const std::string kind = request_kind(schema);
  std::optional<ordered_json> canned;
  if (const char* answers = std::getenv("LUMISCRIBE_FAKE_LLAMA_ANSWERS");
      answers != nullptr && *answers != '\0' && !run.contains("stdout")) {
    canned = canned_answer(answers, kind, *prompt);
  }

  std::string answer;
  if (run.contains("stdout")) {
    answer = run["stdout"].get<std::string>();
  } else if (canned) {
    answer = canned->is_string() ? canned->get<std::string>() : dump(*canned) + "\n";
  } else if (auto lines = input_lines(*prompt)) {
    answer = dump(group_lines(*lines)) + "\n";
  } else if (kind == "passages") {
    answer = dump(rewrite_answer(*prompt)) + "\n";
  } else if (kind == "swaps") {
    answer = dump(swap_answer(schema)) + "\n";
  } else {
    answer = dump(smallest_instance(schema)) + "\n";
  }
  answer += run.value("suffix", "");
  put(STDOUT_FILENO, answer);
  put(STDERR_FILENO, run.value("stderr", ""));

  if (int sig = run.value("signal", 0); sig != 0) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // a deliberate crash should not leave a core file
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return run.value("exit", 0);
}
