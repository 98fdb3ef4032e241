// The desktop-portal clients: their messages as plain values, then the whole asynchronous
// exchange against a stand-in portal on a private session bus (test main from tests/hotkeys).

#include "shell/portal.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <optional>

#include "fake_portal.hpp"
#include "shell/hotkeys/global_shortcuts.hpp"
#include "shell/hotkeys/portal_shortcuts.hpp"
#include "shell/screen/portal.hpp"
#include "test_support.hpp"
#include "x_session.hpp"

namespace lumiscribe::shell {
namespace {

using lumiscribe::testing::FakePortal;
using lumiscribe::testing::wait_until;

// TRUE keeps type annotations, so the expected texts below also pin the D-Bus types, such as
// objectpath against a plain string.
std::string print(GVariant* value) {
  GCharPtr text(g_variant_print(value, TRUE));
  return text.get();
}

// Text that does not parse gives a null pointer. Empty containers need their type spelled out, as
// in "@a{sv} {}", because GVariant cannot infer it.
GVariantPtr parse(const char* text) { return GVariantPtr(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr)); }

TEST(PortalMessages, RequestPathsFollowTheCallersBusName) {
  // The path has to be known before the call so that the client can listen on it early. The
  // leading colon is dropped and dots become underscores: ":1.42" turns into "1_42".
  EXPECT_EQ(portal::request_path(":1.42", "lumiscribe3"), "/org/freedesktop/portal/desktop/request/1_42/lumiscribe3");
  EXPECT_EQ(portal::request_path(":1.1087.3", "t"), "/org/freedesktop/portal/desktop/request/1_1087_3/t");
  const std::string a = portal::next_token();
  const std::string b = portal::next_token();
  // Two requests under one token would share a path, and each would hear the other's Response.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("lumiscribe", 0), 0U);
  // Tokens become path elements: letters, digits and underscores only.
  EXPECT_EQ(a.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
}

TEST(PortalMessages, ResponsesGiveTheirCodeAndResults) {
  auto ok = portal::parse_response(parse("(uint32 0, {'uri': <'file:///tmp/s.png'>})").get());
  EXPECT_EQ(ok.code, 0U);
  ASSERT_TRUE(ok.results);
  EXPECT_EQ(print(ok.results.get()), "{'uri': <'file:///tmp/s.png'>}");
  // Anything else is a failure without results.
  auto odd = portal::parse_response(parse("('x', 0)").get());
  // Both a body of the wrong type and no body at all are read as code 2, so callers need no
  // separate path for malformed answers.
  EXPECT_EQ(odd.code, 2U);
  EXPECT_FALSE(odd.results);
  EXPECT_EQ(portal::parse_response(nullptr).code, 2U);
}

TEST(PortalMessages, ScreenshotRequestAndAnswer) {
  EXPECT_EQ(print(screen::portal::screenshot_parameters("lumiscribe7").get()),
            "('', {'handle_token': <'lumiscribe7'>, 'interactive': <false>})");
  struct Case {
    std::uint32_t code;
    const char* results;  // nullptr: none
    const char* uri;      // nullptr: the error below
    const char* error;
  };
  // The results count only with code 0: the row with code 2 carries a usable address and still
  // fails. A missing address, one of the wrong type and absent results share one message. Codes 1
  // and 2 read as a refusal, 3 as a failure.
  const Case cases[] = {
      {0, "{'uri': <'file:///home/u/Screenshot.png'>}", "file:///home/u/Screenshot.png", ""},
      {0, "@a{sv} {}", nullptr, "the screenshot portal returned no image"},
      {0, "{'uri': <uint32 5>}", nullptr, "the screenshot portal returned no image"},
      {0, nullptr, nullptr, "the screenshot portal returned no image"},
      {1, "@a{sv} {}", nullptr, "the desktop did not allow the screenshot"},
      {2, "{'uri': <'file:///x.png'>}", nullptr, "the desktop did not allow the screenshot"},
      {3, "@a{sv} {}", nullptr, "the screenshot portal reported a failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + (c.results != nullptr ? c.results : "null"));
    GVariantPtr results = c.results != nullptr ? parse(c.results) : nullptr;
    auto uri = screen::portal::screenshot_uri(c.code, results.get());
    if (c.uri != nullptr) {
      ASSERT_TRUE(uri.ok()) << uri.error();
      EXPECT_EQ(*uri, c.uri);
    } else {
      ASSERT_FALSE(uri.ok());
      EXPECT_EQ(uri.error(), c.error);
    }
  }
}

TEST(PortalMessages, ShortcutSessionsBindingsAndSignals) {
  using namespace portal_shortcuts;  // NOLINT(google-build-using-namespace)
  auto capture = parse_accelerator("Control+Shift+G");
  ASSERT_TRUE(capture.ok());
  // The shortcuts go with CreateSession too: Plasma 5.27 registers only those.
  EXPECT_EQ(
      print(create_session_parameters("lumiscribe1", "lumiscribe2", {{"capture", "Capture Text", *capture}}).get()),
      "({'handle_token': <'lumiscribe1'>, 'session_handle_token': <'lumiscribe2'>, 'shortcuts': <[('capture', "
      "{'description': <'Capture Text'>, 'preferred_trigger': <'CTRL+SHIFT+g'>})]>},)");

  // The handle is accepted both as a string, which is how the fake sends it, and as an object
  // path. A missing handle or one of another type gives nothing.
  const std::pair<std::string, std::optional<std::string>> sessions[] = {
      {"{'session_handle': <'/org/freedesktop/portal/desktop/session/1_5/s'>}",
       "/org/freedesktop/portal/desktop/session/1_5/s"},
      {"{'session_handle': <objectpath '/session/1_5/s'>}", "/session/1_5/s"},
      {"@a{sv} {}", std::nullopt},
      {"{'session_handle': <5>}", std::nullopt},
  };
  for (const auto& [results, expected] : sessions) {
    EXPECT_EQ(session_handle(0, parse(results.c_str()).get()), expected) << results;
  }
  EXPECT_EQ(session_handle(1, parse(sessions[0].first.c_str()).get()), std::nullopt);  // declined

  // Modifiers come out in a fixed order however they were typed: "Shift+Alt+Control+Space" becomes
  // "CTRL+ALT+SHIFT+space". Keys take their keysym names, so "/" is written "slash" and "PageUp"
  // is written "Page_Up".
  const std::pair<const char*, const char*> triggers[] = {
      {"Control+Shift+G", "CTRL+SHIFT+g"},
      {"Alt+Super+F5", "ALT+LOGO+F5"},
      {"Shift+Alt+Control+Space", "CTRL+ALT+SHIFT+space"},
      {"Control+PageUp", "CTRL+Page_Up"},
      {"Control+/", "CTRL+slash"},
  };
  std::vector<Binding> bindings;
  for (const auto& [text, trigger] : triggers) {
    auto accelerator = parse_accelerator(text);
    ASSERT_TRUE(accelerator.ok()) << accelerator.error();
    EXPECT_EQ(portal_trigger(*accelerator), trigger) << text;
    // One binding is enough for the message checked below; its typed text doubles as the
    // description.
    if (bindings.empty()) bindings.push_back({"shortcut-1", text, *accelerator});
  }
  EXPECT_EQ(print(bind_shortcuts_parameters("/s/1", bindings, "lumiscribe9").get()),
            "(objectpath '/s/1', [('shortcut-1', {'description': <'Control+Shift+G'>, 'preferred_trigger': "
            "<'CTRL+SHIFT+g'>})], '', {'handle_token': <'lumiscribe9'>})");

  // What the desktop says it bound: id -> its words for the keys.
  EXPECT_EQ(
      bound_triggers(parse("[('capture', {'trigger_description': <'Ctrl+Shift+G'>}), ('collect', @a{sv} {})]").get()),
      (std::map<std::string, std::string>{{"capture", "Ctrl+Shift+G"}, {"collect", ""}}));
  // A list of the wrong type is treated like no list. That differs from "collect" above, which is
  // listed without a description and keeps its id with empty text.
  EXPECT_TRUE(bound_triggers(parse("[('capture', 5)]").get()).empty());
  EXPECT_TRUE(bound_triggers(nullptr).empty());

  // The description is free text, so several spellings are recognised and brought into one form:
  // "Meta+Alt+F5" becomes "Alt+Super+F5", with Meta and LOGO both read as Super. Text without a
  // key, such as "Shift+Ctrl+", gives nothing instead of a guess.
  const std::pair<const char*, std::optional<std::string>> descriptions[] = {
      {"Ctrl+Shift+G", "Control+Shift+G"},  // Plasma
      {"Meta+Alt+F5", "Alt+Super+F5"},
      {"<Control><Shift>g", "Control+Shift+G"},  // GTK's form
      {"<Primary><Alt>Page_Up", std::nullopt},   // keysym names are not keys of ours
      {"CTRL+SHIFT+g", "Control+Shift+G"},       // the portal's trigger syntax
      {"ALT+LOGO+F5", "Alt+Super+F5"},
      {"Meta+PgUp", "Super+PageUp"},
      {"", std::nullopt},
      {"Shift+Ctrl+", std::nullopt},
  };
  for (const auto& [description, expected] : descriptions) {
    EXPECT_EQ(trigger_accelerator(description), expected) << description;
  }

  // The value must be a tuple that starts with an object path and a shortcut id. The cases below
  // break one of these conditions each: a plain string as handle, a missing id, no tuple at all.
  EXPECT_EQ(parse_activation(parse("(objectpath '/s/1', 'shortcut-2', uint64 7, @a{sv} {})").get()),
            (Activation{"/s/1", "shortcut-2"}));
  EXPECT_EQ(parse_activation(parse("('/s/1', 'shortcut-2')").get()), std::nullopt);  // not an object path
  EXPECT_EQ(parse_activation(parse("(objectpath '/s/1',)").get()), std::nullopt);
  EXPECT_EQ(parse_activation(parse("'text'").get()), std::nullopt);
}

// ---- against the stand-in portal

// A 1280x800 desktop (the test's Xvfb) with a different colour in each quadrant, as a file.
std::string write_desktop(const std::filesystem::path& file) {
  // libpng's simplified API wants the struct zeroed and its version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1280;
  image.height = 800;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(std::size_t{1280} * 800 * 4);
  for (std::uint32_t y = 0; y < 800; ++y) {
    for (std::uint32_t x = 0; x < 1280; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * 1280 + x) * 4];
      // Red tells left from right, green tells top from bottom, and blue is the column modulo 256,
      // so a shifted or cropped picture shows in a single pixel. Column 1279 gives 1279 - 4 * 256
      // = 255.
      p[0] = x < 640 ? 200 : 10;
      p[1] = y < 400 ? 150 : 20;
      p[2] = static_cast<std::uint8_t>(x);
      p[3] = 255;
    }
  }
  EXPECT_NE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
  return "file://" + file.string();
}

std::optional<Result<Shot>> grab_through_portal() {
  // There are two layers of failure: an empty optional means that no answer came before the wait
  // ended, while a Result holding an error is an answer.
  std::optional<Result<Shot>> answer;
  // The monitor covers the whole picture from write_desktop, so the shot should keep its full
  // size.
  screen::portal::grab(Monitor{0, 0, 1280, 800, 1.0},
                       [&answer](Result<Shot> shot) { answer.emplace(std::move(shot)); });
  EXPECT_FALSE(answer.has_value()) << "the portal's answer cannot be there before the loop ran";
  wait_until([&] { return answer.has_value(); });
  return answer;
}

TEST(PortalScreenshot, AnswersOnTheLoopWithTheMonitorAndDeletesTheFile) {
  lumiscribe::testing::TempDir dir;
  // The two rounds need different listening. On the predicted path the Response follows the reply
  // at once, so the client must have subscribed before calling; on a chosen path it comes 100 ms
  // later, and the client must move to the path in the reply.
  for (bool own_path : {false, true}) {
    SCOPED_TRACE(own_path ? "a path of the portal's choosing" : "the predicted path");
    FakePortal fake;
    fake.path_of_its_own = own_path;
    // Written anew in each round, because the client deletes the file once it has read it.
    fake.screenshot_uri = write_desktop(dir / "Screenshot.png");
    auto answer = grab_through_portal();
    ASSERT_TRUE(answer.has_value()) << "no answer";
    ASSERT_TRUE(answer->ok()) << answer->error();
    const Shot& shot = answer->value();
    EXPECT_EQ(shot.width, 1280U);
    EXPECT_EQ(shot.height, 800U);
    // The bottom right pixel, x 1279 and y 799, lies in the quadrant with red 10 and green 20. It
    // is also the last pixel of the buffer, so a short or misaligned copy shows here.
    const std::uint8_t* corner = &shot.rgba[(std::size_t{799} * 1280 + 1279) * 4];
    EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{10, 20, 255, 255}));
    EXPECT_FALSE(std::filesystem::exists(dir / "Screenshot.png"));
    ASSERT_EQ(fake.calls.size(), 1U);
    EXPECT_EQ(fake.calls[0].rfind("Screenshot ('', {'handle_token': <'lumiscribe", 0), 0U) << fake.calls[0];
  }
}

TEST(PortalScreenshot, RefusalsAndMissingPortalsAreErrors) {
  {
    // Each fake lives in its own block: its destructor gives up the bus name, so the next one can
    // take it and the last grab finds no owner.
    FakePortal fake;
    fake.screenshot_code = 1;
    auto answer = grab_through_portal();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "the desktop did not allow the screenshot");
  }
  {
    FakePortal fake;
    // The code stays 0 here, so the address itself has to be refused although the portal reports
    // success.
    fake.screenshot_uri = "https://example.org/shot.png";
    auto answer = grab_through_portal();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(),
              "the screenshot portal returned an address that is not a local file: https://example.org/shot.png");
  }
  auto answer = grab_through_portal();  // nobody owns the portal's name now
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().rfind("the screenshot portal is not available: ", 0), 0U) << answer->error();
}

TEST(PortalRequest, GivesUpWhenTheResponseNeverComes) {
  FakePortal fake;
  fake.respond = false;
  // Sent directly rather than through grab, so that the wait for the Response can be set to one
  // second.
  portal::RequestCall call;
  call.interface = "org.freedesktop.portal.Screenshot";
  call.method = "Screenshot";
  call.token = portal::next_token();
  // The token goes into both the call and its options. The client derives the path it listens on
  // from the first, the portal from the second, so they must agree.
  call.parameters = screen::portal::screenshot_parameters(call.token);
  call.answer_timeout = std::chrono::seconds(1);
  std::optional<portal::Answer::Status> status;
  int answers = 0;
  portal::send_request(std::move(call), [&](portal::Answer answer) {
    status = answer.status;
    ++answers;
  });
  ASSERT_TRUE(wait_until([&] { return status.has_value(); }));
  EXPECT_EQ(*status, portal::Answer::Status::TimedOut);
  // Non-blocking turns of the loop give a second callback the chance to arrive; the request must
  // be answered exactly once.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(answers, 1);
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not search the unnamed namespace.
// That is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(const BoundShortcut& b, std::ostream* out) {
  *out << "{" << b.id << ", " << b.accelerator << ", trigger " << b.trigger << ", refusal " << b.refusal << "}";
}

namespace {

std::vector<BoundShortcut> bound_now(GlobalShortcuts& service) {
  std::optional<std::vector<BoundShortcut>> bound;
  // The callback may run at once or only after further loop turns; the wait covers both. If it
  // never comes, the failure is recorded and the caller gets an empty list.
  service.when_bound([&bound](std::vector<BoundShortcut> b) { bound = std::move(b); });
  EXPECT_TRUE(wait_until([&] { return bound.has_value(); })) << "the binding was never answered";
  return bound.value_or(std::vector<BoundShortcut>{});
}

std::unique_ptr<GlobalShortcuts> ready_portal_service() {
  // The fake must own its name before this runs, so the tests construct it first. Being declared
  // first, it is also destroyed after the service.
  auto service = create_portal_shortcuts();
  bool ready = false;
  service->when_ready([&ready] { ready = true; });
  EXPECT_TRUE(wait_until([&] { return ready; }));
  return service;
}

TEST(PortalShortcuts, BindsTheSetToASessionAndDeliversItsKeys) {
  FakePortal fake;
  auto service = ready_portal_service();

  std::vector<KeyState> capture;
  ASSERT_TRUE(
      service
          ->register_shortcut({"capture", "Capture Text"}, "Control+Shift+G", [&](KeyState s) { capture.push_back(s); })
          .ok());
  ASSERT_TRUE(service->register_shortcut({"collect", "Start Collect Session"}, "Control+Alt+G", [](KeyState) {}).ok());
  // Combinations are compared after parsing, so another spelling of "Control+Shift+G" is still a
  // duplicate. The refused shortcut does not join the set: the binding below lists two entries.
  EXPECT_EQ(service->register_shortcut({"other", "Other"}, "ctrl+shift+g", [](KeyState) {}).error(),
            "Lumiscribe already uses this key combination");
  auto count = [&fake](const char* method) {
    return std::count_if(fake.calls.begin(), fake.calls.end(),
                         [method](const std::string& c) { return c.rfind(method, 0) == 0; });
  };
  // Both the session request and the binding carry the whole set.
  EXPECT_EQ(bound_now(*service), (std::vector<BoundShortcut>{{"capture", "Control+Shift+G", "Control+Shift+G", ""},
                                                             {"collect", "Control+Alt+G", "Control+Alt+G", ""}}));
  EXPECT_EQ(count("CreateSession"), 1) << ::testing::PrintToString(fake.calls);
  ASSERT_EQ(count("BindShortcuts"), 1);
  // The binding directly follows the session request, so these are the last two calls. Both
  // references point into a vector that grows with each call and must not be used after the loop
  // runs again.
  const std::string& create = fake.calls[fake.calls.size() - 2];
  EXPECT_NE(create.find("'shortcuts': <[('capture', {'description': <'Capture Text'>, 'preferred_trigger': "
                        "<'CTRL+SHIFT+g'>}), ('collect', "),
            std::string::npos)
      << create;
  const std::string& bind = fake.calls.back();
  EXPECT_EQ(bind.rfind("BindShortcuts ('" + fake.session + "', ", 0), 0U) << bind;
  EXPECT_NE(bind.find("('capture', {'description': <'Capture Text'>, 'preferred_trigger': <'CTRL+SHIFT+g'>})"),
            std::string::npos)
      << bind;
  EXPECT_NE(bind.find("'preferred_trigger': <'CTRL+ALT+g'>"), std::string::npos) << bind;

  // These signals are only queued; the service sees them once wait_until turns the loop.
  fake.signal_shortcut(fake.session, "capture", true);
  fake.signal_shortcut(fake.session, "capture", true);                                        // held: no second press
  fake.signal_shortcut("/org/freedesktop/portal/desktop/session/other/x", "capture", false);  // not ours
  fake.signal_shortcut(fake.session, "capture", false);
  ASSERT_TRUE(wait_until([&] { return capture.size() == 2; }));
  EXPECT_EQ(capture, (std::vector<KeyState>{KeyState::pressed, KeyState::released}));

  // A new set closes the session and opens it again under the same token, so the desktop keeps
  // the shortcuts in one place; the old set's keys no longer count.
  const std::string old_session = fake.session;
  EXPECT_NE(old_session.find("/lumiscribe_shortcuts"), std::string::npos) << old_session;
  service->unregister_all();
  EXPECT_TRUE(service->registered().empty());
  std::vector<KeyState> collect;
  ASSERT_TRUE(service
                  ->register_shortcut({"collect", "Start Collect Session"}, "Super+F5",
                                      [&](KeyState s) { collect.push_back(s); })
                  .ok());
  EXPECT_EQ(bound_now(*service), (std::vector<BoundShortcut>{{"collect", "Super+F5", "Super+F5", ""}}));
  // The fake refuses a session path that is still open, so a second CreateSession on the same path
  // can succeed only if Close came first.
  EXPECT_EQ(count("Close"), 1);
  EXPECT_EQ(count("CreateSession"), 2);
  EXPECT_EQ(fake.session, old_session);
  // Sent before "collect" on purpose. Signals from one sender arrive in order, so once "collect"
  // is seen this one has been handled too, and the unchanged size of capture shows that it was
  // ignored.
  fake.signal_shortcut(fake.session, "capture", true);
  fake.signal_shortcut(fake.session, "collect", true);
  ASSERT_TRUE(wait_until([&] { return !collect.empty(); }));
  EXPECT_EQ(collect, std::vector<KeyState>{KeyState::pressed});
  EXPECT_EQ(capture.size(), 2U);
}

TEST(PortalShortcuts, ASetChangedWhileTheSessionIsMadeWaitsForIt) {
  FakePortal fake;
  fake.slow_sessions = true;
  auto service = ready_portal_service();
  // The session is answered 100 ms after the call, and each set gets only 30 ms of loop time. The
  // second set thus arrives at about 30 ms, while the first session is still being made.
  auto run_a_moment = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    wait_until([&] { return std::chrono::steady_clock::now() > until; });
  };
  std::vector<std::string> fired;
  // The second set comes while the desktop still makes the first one's session.
  for (const char* keys : {"Control+Shift+G", "Super+F5"}) {
    service->unregister_all();
    ASSERT_TRUE(service
                    ->register_shortcut({"capture", "Capture Text"}, keys,
                                        [&fired, keys](KeyState s) {
                                          // Keeps the combination by value, so fired tells which
                                          // of the two sets a key press reached.
                                          if (s == KeyState::pressed) fired.emplace_back(keys);
                                        })
                    .ok());
    run_a_moment();
  }
  EXPECT_EQ(bound_now(*service), (std::vector<BoundShortcut>{{"capture", "Super+F5", "Super+F5", ""}}))
      << ::testing::PrintToString(fake.calls);
  // Searched from the end, because the last binding decides what the desktop holds and it must
  // carry the second set. "Super+F5" is "LOGO+F5" in the portal's syntax.
  const auto bind = std::find_if(fake.calls.rbegin(), fake.calls.rend(),
                                 [](const std::string& c) { return c.rfind("BindShortcuts", 0) == 0; });
  ASSERT_NE(bind, fake.calls.rend());
  EXPECT_NE(bind->find("'preferred_trigger': <'LOGO+F5'>"), std::string::npos) << *bind;
  fake.signal_shortcut(fake.session, "capture", true);
  ASSERT_TRUE(wait_until([&] { return !fired.empty(); }));
  EXPECT_EQ(fired, std::vector<std::string>{"Super+F5"});
}

TEST(PortalShortcuts, TheDesktopsVerdictAndLaterChanges) {
  struct Case {
    const char* name;
    std::uint32_t code;
    std::map<std::string, std::string> triggers;
    std::vector<BoundShortcut> expected;
  };
  const std::string declined = "the desktop's request for the shortcuts was declined";
  const std::string failed = "the desktop could not bind the shortcuts";
  const std::string no_keys = "the desktop gave it no keys; another shortcut probably uses this key combination";
  // Expected entries read id, requested keys, reported keys, refusal. An id missing from triggers
  // gets its request echoed, so "collect" comes back as "Control+Alt+G". An empty description
  // counts as a refusal, but one that cannot be parsed, such as "Hyper+Foo", leaves the keys blank
  // without a refusal. A code other than 0 refuses the whole set.
  const Case cases[] = {
      {"the user picked other keys in the desktop's dialog",
       0,
       {{"capture", "Meta+Shift+C"}},
       {{"capture", "Control+Shift+G", "Shift+Super+C", ""}, {"collect", "Control+Alt+G", "Control+Alt+G", ""}}},
      {"one combination is taken",
       0,
       {{"collect", ""}},
       {{"capture", "Control+Shift+G", "Control+Shift+G", ""}, {"collect", "Control+Alt+G", "", no_keys}}},
      {"keys in words that do not parse are still bound",
       0,
       {{"capture", "Hyper+Foo"}},
       {{"capture", "Control+Shift+G", "", ""}, {"collect", "Control+Alt+G", "Control+Alt+G", ""}}},
      {"the user cancelled",
       1,
       {},
       {{"capture", "Control+Shift+G", "", declined}, {"collect", "Control+Alt+G", "", declined}}},
      {"the desktop failed",
       2,
       {},
       {{"capture", "Control+Shift+G", "", failed}, {"collect", "Control+Alt+G", "", failed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal fake;
    fake.bind_code = c.code;
    fake.triggers = c.triggers;
    auto service = ready_portal_service();
    ASSERT_TRUE(service->register_shortcut({"capture", "Capture Text"}, "Control+Shift+G", [](KeyState) {}).ok());
    ASSERT_TRUE(
        service->register_shortcut({"collect", "Start Collect Session"}, "Control+Alt+G", [](KeyState) {}).ok());
    // The loop runs for the first time since registration here, so both shortcuts go out in one
    // set and the verdict covers both.
    EXPECT_EQ(bound_now(*service), c.expected);
  }

  // Rebound in the desktop's settings: the new keys reach the change handler; other sessions' news do not.
  FakePortal fake;
  auto service = ready_portal_service();
  std::vector<std::vector<BoundShortcut>> changes;
  service->on_changed([&changes](std::vector<BoundShortcut> bound) { changes.push_back(std::move(bound)); });
  ASSERT_TRUE(service->register_shortcut({"capture", "Capture Text"}, "Control+Shift+G", [](KeyState) {}).ok());
  ASSERT_EQ(bound_now(*service).size(), 1U);
  // The foreign change goes first, so it has been handled by the time ours arrives, and the single
  // entry in changes shows that it was dropped.
  fake.signal_changed("/org/freedesktop/portal/desktop/session/other/x", "capture", "Ctrl+F9");
  fake.signal_changed(fake.session, "capture", "Ctrl+F8");
  ASSERT_TRUE(wait_until([&] { return !changes.empty(); }));
  // The requested keys stay as they were and only the reported ones change, with "Ctrl+F8"
  // rewritten as "Control+F8". One entry also means that the first binding did not call the change
  // handler.
  EXPECT_EQ(changes, (std::vector<std::vector<BoundShortcut>>{{{"capture", "Control+Shift+G", "Control+F8", ""}}}));
}

}  // namespace
}  // namespace lumiscribe::shell
