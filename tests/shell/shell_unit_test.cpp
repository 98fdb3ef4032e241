/*
 * Pins down the decisions the shell makes about requests, links, messages, themes, drags, reloads
 * and autostart, by calling free functions with plain values and comparing what comes back. Where
 * a function has many inputs to tell apart, a table lists them and a trace names the row that
 * failed. Two kinds of state pass between calls: a DragSketch changed by press, move and release,
 * and a ProcessEnds history. The autostart test works on real files, so it first points
 * XDG_CONFIG_HOME at a fresh directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "shell/autostart.hpp"
#include "shell/drag_sketch.hpp"
#include "shell/page_rules.hpp"
#include "shell/reload_policy.hpp"

namespace lumiscribe::shell {
namespace {

// A browser refuses a module script without a JavaScript type and compiles streamed WebAssembly
// only as application/wasm, so these answers decide whether the page runs.
TEST(Shell, ServesModulesAndAssetsWithTheirTypes) {
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/pdf.worker.min.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/sql-wasm.wasm"), "application/wasm");
  // The dot belongs to the directory, so v1/file must not be taken for an extension.
  EXPECT_EQ(mime_type_for("/dir.v1/file"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/noext"), "application/octet-stream");
}

TEST(Shell, OnlyWebMailAndPhoneLinksLeaveTheApp) {
  for (const char* ok : {"https://example.org/x", "HTTP://a", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(is_external_link(ok)) << ok;
  }
  for (const char* no :
       {"file:///etc/passwd", "javascript:alert(1)", "lumiscribe://localhost/x", "ftp://a", "noscheme"}) {
    EXPECT_FALSE(is_external_link(no)) << no;
  }
}

TEST(PageRules, SchemeRequestsReachEmbeddedFilesOrTheByteChannel) {
  using Kind = SchemeTarget::Kind;
  struct Case {
    const char* uri;
    const char* path;
    Kind kind;
    const char* name;
  };
  // The URI settles the origin and the path settles the file: /index.html is found under localhost
  // but not under localhost.evil, which a prefix comparison without the closing slash would let
  // through. Below /__ipc/ the rest of the path becomes the name. An empty rest still counts as
  // Ipc, so whoever handles the command has to cope with an empty name.
  const Case cases[] = {
      {"lumiscribe://localhost/", "/", Kind::Asset, "/index.html"},
      {"lumiscribe://localhost", "", Kind::NotFound, ""},  // not below the origin
      {"lumiscribe://localhost/assets/app.js", "/assets/app.js", Kind::Asset, "/assets/app.js"},
      {"lumiscribe://localhost/../secret", "/../secret", Kind::NotFound, ""},
      {"lumiscribe://localhost/assets/..%2F..", "/assets/..", Kind::NotFound, ""},
      {"lumiscribe://localhost/a..b.js", "/a..b.js", Kind::NotFound, ""},  // no ".." at all, whatever it means
      {"lumiscribe://localhost/__ipc/ocr_image", "/__ipc/ocr_image", Kind::Ipc, "ocr_image"},
      {"lumiscribe://localhost/__ipc/", "/__ipc/", Kind::Ipc, ""},
      {"lumiscribe://elsewhere/index.html", "/index.html", Kind::NotFound, ""},
      {"lumiscribe://localhost.evil/index.html", "/index.html", Kind::NotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto target = route_scheme_request(c.uri, c.path);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.name, c.name);
  }
}

TEST(PageRules, OnlyOurOwnPagesMayPostToTheByteChannel) {
  const std::string page = "lumiscribe://localhost/index.html#/overlay";
  const Refusal forbidden{403, "IPC is only available to the application's own pages"};
  const Refusal not_post{405, "IPC requests must use POST"};
  struct Case {
    const char* name;
    bool own_view;
    std::string page_uri;
    // nullopt stands for a request without the header, which can pass because the page URI is
    // checked as well; the text "null" is a header that was sent, and it is refused.
    std::optional<std::string_view> origin;
    const char* method;
    std::optional<Refusal> expected;
  };
  // Each refused row spoils one condition and leaves the others good, so a failure points at the
  // check that broke. The method is compared with its case, hence 405 for post.
  const Case cases[] = {
      {"our page, our origin, POST", true, page, "lumiscribe://localhost", "POST", std::nullopt},
      {"no Origin header", true, page, std::nullopt, "POST", std::nullopt},
      {"a view we did not make", false, page, "lumiscribe://localhost", "POST", forbidden},
      {"our view showing another site", true, "https://example.org/", std::nullopt, "POST", forbidden},
      {"our view before any page", true, "", std::nullopt, "POST", forbidden},
      {"foreign Origin", true, page, "https://example.org", "POST", forbidden},
      {"null Origin of a sandboxed frame", true, page, "null", "POST", forbidden},
      {"GET", true, page, "lumiscribe://localhost", "GET", not_post},
      {"lower-case post", true, page, std::nullopt, "post", not_post},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_ipc_caller(c.own_view, c.page_uri, c.origin, c.method), c.expected);
  }
}

TEST(PageRules, MessagesNeedACommandAndObjectArguments) {
  struct Case {
    const char* text;
    const char* command;  // nullptr: refused with `error`
    nlohmann::json args;
    const char* error;
  };
  // Leaving args out and sending null both give an empty object, so a command can look up keys
  // without testing for null first. An array in args has its own message, while a bad cmd and text
  // that does not parse share one.
  const Case cases[] = {
      {R"({"cmd":"app_info"})", "app_info", nlohmann::json::object(), ""},
      {R"({"cmd":"app_info","args":null})", "app_info", nlohmann::json::object(), ""},
      {R"({"cmd":"open_main","args":{"route":"timeline"}})", "open_main", {{"route", "timeline"}}, ""},
      {R"({"cmd":"open_main","args":["timeline"]})", nullptr, {}, "malformed IPC message: args must be an object"},
      {R"({"cmd":7})", nullptr, {}, "malformed IPC message: expected {cmd, args}"},
      {R"({"args":{}})", nullptr, {}, "malformed IPC message: expected {cmd, args}"},
      {R"("app_info")", nullptr, {}, "malformed IPC message: expected {cmd, args}"},
      {"null", nullptr, {}, "malformed IPC message: expected {cmd, args}"},
      {"{not json", nullptr, {}, "malformed IPC message: expected {cmd, args}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = parse_ipc_message(c.text);
    if (c.command == nullptr) {
      ASSERT_FALSE(message.ok());
      EXPECT_EQ(message.error(), c.error);
    } else {
      ASSERT_TRUE(message.ok()) << message.error();
      EXPECT_EQ(message->command, c.command);
      EXPECT_EQ(message->args, c.args);
    }
  }
}

TEST(PageRules, NavigationStaysOnTheAppAndLinksLeaveOnlyForTheDesktop) {
  struct Case {
    const char* uri;
    bool new_window;
    bool modified_click;
    Navigation expected;
  };
  // The same web address is refused as a plain navigation, which would replace the application's
  // page, and handed to the desktop when it asks for a new window. A new window or a modified
  // click does not widen the set of schemes: file and javascript stay refused.
  const Case cases[] = {
      {"lumiscribe://localhost/index.html#/main/timeline", false, false, Navigation::Allow},
      {"about:blank", false, false, Navigation::Allow},
      {"https://lumiscribe.app/privacy", false, false, Navigation::Refuse},
      {"file:///etc/passwd", false, false, Navigation::Refuse},
      {"lumiscribe://localhost.evil/", false, false, Navigation::Refuse},
      {"https://lumiscribe.app/privacy", true, false, Navigation::OpenOutside},
      {"mailto:help@lumiscribe.app", false, true, Navigation::OpenOutside},
      {"tel:+4930123", true, false, Navigation::OpenOutside},
      {"file:///etc/passwd", true, false, Navigation::Refuse},
      {"javascript:alert(1)", false, true, Navigation::Refuse},
      {"lumiscribe://localhost/index.html#/settings", true, false, Navigation::Refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.new_window ? " in a new window" : "") + (c.modified_click ? " modified" : ""));
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.modified_click), c.expected);
  }
}

TEST(PageRules, EventRequestsNameWhatIsMissing) {
  using nlohmann::json;
  // The optional parts differ when absent: a missing payload turns into JSON null, a missing label
  // into an empty optional.
  auto all = parse_event_request("event:emit", {{"event", "captures-changed"}});
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->event, "captures-changed");
  EXPECT_TRUE(all->payload.is_null());
  EXPECT_FALSE(all->label.has_value());

  auto one =
      parse_event_request("event:emit_to", {{"event", "collect-region"}, {"label", "collect"}, {"payload", {1}}});
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->label, "collect");
  EXPECT_EQ(one->payload, json({1}));

  const std::tuple<const char*, json, const char*> refused[] = {
      {"event:emit", json::object(), "invalid args `event` for command `event:emit`: expected a string"},
      {"event:emit", {{"event", 3}}, "invalid args `event` for command `event:emit`: expected a string"},
      {"event:emit_to", {{"event", "x"}}, "invalid args `label` for command `event:emit_to`: expected a string"},
      {"event:emit_to",
       {{"event", "x"}, {"label", nullptr}},
       "invalid args `label` for command `event:emit_to`: expected a string"},
  };
  for (const auto& [command, args, error] : refused) {
    auto request = parse_event_request(command, args);
    ASSERT_FALSE(request.ok()) << args.dump();
    EXPECT_EQ(request.error(), error);
  }
  // The payload reaches the page as JSON inside the script, never as script text.
  EXPECT_EQ(event_script("navigate", R"(x"); alert(1); (")"),
            R"js(window.__lumiscribe && window.__lumiscribe.dispatch("navigate", "x\"); alert(1); (\"");)js");
}

TEST(PageRules, AnswersHoldingBytesThatAreNotUtf8StillSerialise) {
  using nlohmann::json;
  // A text column can hold any bytes; its answer must not throw on the main loop.
  const json row = {{"v", std::string("ok \xff\xfe end")}, {"n", 1}};
  // Two bad bytes give two replacement characters, ef bf bd each, not one for the pair. n comes
  // before v because the library's default object sorts its keys.
  EXPECT_EQ(ipc_answer_text(row), "{\"n\":1,\"v\":\"ok \xef\xbf\xbd\xef\xbf\xbd end\"}");
  EXPECT_EQ(event_script("e", std::string("\xc3")),
            "window.__lumiscribe && window.__lumiscribe.dispatch(\"e\", \"\xef\xbf\xbd\");");
}

TEST(PageRules, PagesAreDarkAsTheToolkitSays) {
  struct Case {
    bool prefer_dark;
    const char* env;
    const char* theme;
    bool dark;
  };
  // The preference is enough by itself, even against a light variable, as the last row shows.
  // Otherwise a variable that is set, even to empty text, replaces the theme name. A dark suffix
  // counts whatever its capitals: Yaru-Dark is dark, Darkness is not.
  const Case cases[] = {
      {false, nullptr, "Adwaita", false},
      {true, nullptr, "Adwaita", true},
      {false, nullptr, "Adwaita-dark", true},
      {false, nullptr, "Yaru-Dark", true},
      {false, nullptr, "Darkness", false},
      {false, "Adwaita:dark", "Adwaita", true},
      {false, "Adwaita-dark", "Adwaita", true},
      // The variable decides on its own: a light one wins over a dark theme name.
      {false, "Adwaita", "Adwaita-dark", false},
      {false, "", "Adwaita-dark", false},
      {true, "Adwaita", "Adwaita", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " + c.theme);
    EXPECT_EQ(pages_are_dark(c.prefer_dark, c.env, c.theme), c.dark);
  }
}

TEST(DragSketch, SpansThePrimaryButtonsDragAsThePageDoes) {
  DragSketch s;
  EXPECT_FALSE(sketch_rect(s).has_value());
  sketch_move(s, 50, 50);  // moves with no button held span nothing
  EXPECT_FALSE(sketch_rect(s).has_value());
  sketch_press(s, 400, 300);
  EXPECT_FALSE(sketch_rect(s).has_value()) << "a press alone has no area";
  sketch_move(s, 100, 120);  // up and to the left of the press
  // Left and top are the smaller coordinates and the size is the distance: width 400 - 100 = 300,
  // height 300 - 120 = 180.
  EXPECT_EQ(sketch_rect(s), (SketchRect{100, 120, 300, 180}));
  // The release brings its own position and moves the corner once more, so the width becomes 400 -
  // 90 = 310.
  sketch_release(s, 90, 110);
  EXPECT_EQ(sketch_rect(s), (SketchRect{90, 110, 310, 190}));
  sketch_move(s, 0, 0);  // after the release the rectangle stays
  EXPECT_EQ(sketch_rect(s), (SketchRect{90, 110, 310, 190}));
}

TEST(DragSketch, GivesWayOnlyWhenThePageShowsTheSameSelection) {
  DragSketch idle;
  DragSketch dragged;
  sketch_press(dragged, 10, 20);
  sketch_release(dragged, 210, 120);
  DragSketch clicked;
  sketch_press(clicked, 10, 20);
  sketch_release(clicked, 10, 20);
  const SketchRect same{10, 20, 200, 100};
  struct Case {
    const char* what;
    // A reference, so the sketches above have to be declared before the table and outlive it.
    const DragSketch& sketch;
    PageDrawn page;
    bool caught_up;
  };
  // Small differences still match: the rounded row is off by 0.5, 0.6, 1 and 1, while 2 in x alone
  // is too much. A card ends the wait even though the drag is not shown. After a bare click the
  // sketch has no area, so the page must show no selection either.
  const Case cases[] = {
      {"nothing pressed yet: any frame of the page will do", idle, {std::nullopt, false}, true},
      {"the page has not seen the drag yet", dragged, {std::nullopt, false}, false},
      {"the page shows an older rectangle", dragged, {SketchRect{10, 20, 120, 60}, false}, false},
      {"the page shows the same rectangle", dragged, {same, false}, true},
      {"rounded client coordinates", dragged, {SketchRect{10.5, 19.4, 199, 101}, false}, true},
      {"two pixels off is another rectangle", dragged, {SketchRect{12, 20, 200, 100}, false}, false},
      {"a card takes the whole screen", dragged, {std::nullopt, true}, true},
      {"a click without a drag, and a page with no selection", clicked, {std::nullopt, false}, true},
      {"a click, and a page still showing a rectangle", clicked, {same, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_caught_up(c.sketch, c.page), c.caught_up);
  }
}

TEST(DragSketch, ThePagesWordIsReadStrictly) {
  using nlohmann::json;
  auto drawn = parse_page_drawn({{"selection", {{"x", 1}, {"y", 2.5}, {"w", 30}, {"h", 40}}}, {"card", false}});
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(drawn->selection, (SketchRect{1, 2.5, 30, 40}));
  EXPECT_FALSE(drawn->card);
  auto none = parse_page_drawn({{"selection", nullptr}, {"card", true}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->selection.has_value());
  EXPECT_TRUE(none->card);
  // A width of 0 is dropped rather than refused, and card may be left out.
  auto flat = parse_page_drawn({{"selection", {{"x", 1}, {"y", 2}, {"w", 0}, {"h", 40}}}});
  ASSERT_TRUE(flat.ok()) << flat.error();
  EXPECT_FALSE(flat->selection.has_value()) << "a selection without area is none";

  const std::pair<json, const char*> refused[] = {
      {json::array(), "window:drawn needs an object"},
      {{{"card", "yes"}}, "window:drawn: card must be true or false"},
      {{{"selection", 5}}, "window:drawn: selection must be an object or null"},
      {{{"selection", {{"x", 1}, {"y", 2}, {"w", "wide"}, {"h", 4}}}}, "window:drawn: selection.w must be a number"},
      {{{"selection", {{"x", 1}, {"y", 2}, {"w", 3}}}}, "window:drawn: selection.h must be a number"},
  };
  for (const auto& [args, error] : refused) {
    auto parsed = parse_page_drawn(args);
    ASSERT_FALSE(parsed.ok()) << args.dump();
    EXPECT_EQ(parsed.error(), error);
  }
}

// Three recent ends still lead to a reload, a fourth does not. In the last row the end at 0 no
// longer counts at 35, leaving 10, 20 and 35, so the window is loaded; one second later 10, 20, 35
// and 36 make four and it is not. An end thus stops counting at some age above 26 and up to 35
// seconds.
TEST(ReloadPolicy, AProcessThatKeepsEndingIsNotStartedForever) {
  using std::chrono::seconds;
  // Times are made up and passed in, so the test does not have to wait.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // (seconds after t0 of each end, whether the window is loaded again after it)
  const std::vector<std::pair<std::vector<int>, std::vector<bool>>> cases = {
      {{0, 1, 2, 3, 4}, {true, true, true, false, false}},      // ends at once, again and again
      {{0, 40, 80, 120, 160}, {true, true, true, true, true}},  // a crash now and then
      {{0, 10, 20, 35, 36}, {true, true, true, true, false}},   // the first end has aged out at 35 s
  };
  for (const auto& [ends, expected] : cases) {
    ProcessEnds history;
    std::vector<bool> decided;
    for (int at : ends) decided.push_back(reload_after_end(history, t0 + seconds(at)));
    EXPECT_EQ(decided, expected) << ::testing::PrintToString(ends);
  }
}

TEST(Autostart, EntryIsWrittenQuotedAndRemoved) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array, not a
  // pointer to a literal.
  char tmpl[] = "/tmp/autostart-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  // Has to come before the first autostart call, or the test would change the real entry of
  // whoever runs it.
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(autostart_enable("/opt/My Apps/lumi$cribe").ok());
  EXPECT_TRUE(autostart_is_enabled());
  std::ifstream in(root / "autostart" / "app.lumiscribe.desktop");
  std::stringstream text;
  text << in.rdbuf();
  // Two escapes stack up here. Inside the quotes of an Exec value $ is written \$, and the desktop
  // entry format then doubles that backslash, so the file holds lumi\\$cribe; the C++ literal
  // doubles each once more. The quotes keep the space from splitting the path.
  EXPECT_NE(text.str().find("Exec=\"/opt/My Apps/lumi\\\\$cribe\"\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(autostart_disable().ok());
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(autostart_disable().ok());  // disabling twice is fine
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace lumiscribe::shell
