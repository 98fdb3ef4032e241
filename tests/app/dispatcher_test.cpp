/*
 * Sends requests to a Dispatcher and pumps the default GLib main context on the test thread until
 * a callback has stored the answer. A handler first reads its arguments and then returns the body
 * to run, so a bad argument can be answered before there is a body. The fixture registers commands
 * for the main thread and for workers; single tests add model commands and one that answers later
 * through a reply it keeps. Counters and a thread id written by the bodies show whether and where
 * they ran.
 */
#include "app/dispatcher.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace lumiscribe::app {
namespace {

using nlohmann::json;

// Runs one request through the dispatcher and pumps the main loop until it is answered.
shell::IpcResponse call(Dispatcher& d, const std::string& command, json args, std::string body = {}) {
  // Empty until the callback stores a response, so it serves both as the result and as the signal
  // that ends the loop.
  std::optional<shell::IpcResponse> answer;
  shell::IpcRequest request;
  request.window = "main";
  request.command = command;
  request.args = std::move(args);
  request.body = std::move(body);
  d.dispatch(std::move(request), [&answer](shell::IpcResponse r) { answer = std::move(r); });
  // Up to 5000 rounds with a 1 ms sleep after each unanswered one, so a lost answer ends the wait
  // after about five seconds instead of hanging the run. The iteration does not block (FALSE); the
  // sleep keeps the loop from spinning while a worker is busy.
  for (int i = 0; i < 5000 && !answer; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    if (!answer) g_usleep(1000);
  }
  EXPECT_TRUE(answer.has_value()) << command << " was never answered";
  return answer.value_or(shell::IpcResponse::failure("<none>"));
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are read here and copied into the returned lambda, because Args comes by
    // reference and the body runs only after this handler has returned.
    d.add("show_panel", RunOn::Main, [this](Args& a) -> Work {
      auto id = a.integer("captureId");
      auto r = a.rect("selection");
      return [this, id, r] {
        ++bodies_run;
        return Reply::json({{"id", id}, {"x", r.x}, {"h", r.h}});
      };
    });
    d.add("run_llama", RunOn::Worker, [this](Args& a) -> Work {
      auto prompt = a.string("prompt");
      auto args = a.strings("args");
      return [this, prompt, args] {
        ++bodies_run;
        worker_thread = std::this_thread::get_id();
        // Puts both arguments into one string: the prompt hi with the two arguments -n and 7 gives
        // hi:2.
        return Reply::json(prompt + ":" + std::to_string(args.size()));
      };
    });
    // Throws from the body, not from the argument step, so the exception has to be caught around
    // the run itself.
    d.add("boom", RunOn::Worker, [](Args&) -> Work { return []() -> Reply { throw std::runtime_error("kaput"); }; });
    d.add("ocr_image", RunOn::Worker, [](Args& a) -> Work {
      auto body = a.take_body();
      return [body] { return Reply::json(static_cast<int64_t>(body.size())); };
    });
  }

  Dispatcher d;
  // Atomic because bodies on a worker and on the main thread both raise it. Only show_panel and
  // run_llama count themselves.
  std::atomic<int> bodies_run{0};
  std::thread::id worker_thread;
};

TEST_F(DispatcherTest, ArgumentErrorsNameKeyAndCommandAndStopTheBody) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"show_panel",
       {{"selection", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}},
       "invalid args `captureId` for command `show_panel`: missing required key captureId"},
      {"show_panel",
       {{"captureId", "12"}, {"selection", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}},
       "invalid args `captureId` for command `show_panel`: expected an integer"},
      {"show_panel",
       {{"captureId", 1.5}, {"selection", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}},
       "invalid args `captureId` for command `show_panel`: expected an integer"},
      {"show_panel",
       {{"captureId", 12}},
       "invalid args `selection` for command `show_panel`: missing required key selection"},
      {"show_panel",
       {{"captureId", 12}, {"selection", {{"x", 1}, {"y", 2}, {"w", 3}}}},
       "invalid args `selection` for command `show_panel`: missing field `h`"},
      {"show_panel",
       {{"captureId", 12}, {"selection", {{"x", 1}, {"y", "2"}, {"w", 3}, {"h", 4}}}},
       "invalid args `selection` for command `show_panel`: field `y` must be a number"},
      {"show_panel",
       {{"captureId", 12}, {"selection", nullptr}},
       "invalid args `selection` for command `show_panel`: expected an object with x, y, w and h"},
      {"run_llama",
       {{"prompt", 5}, {"schema", "{}"}, {"args", json::array()}},
       "invalid args `prompt` for command `run_llama`: expected a string"},
      {"run_llama",
       {{"prompt", "p"}, {"args", {"-n", 7}}},
       "invalid args `args` for command `run_llama`: expected an array of strings"},
      {"nope", json::object(), "command nope not found"},
  };
  for (const auto& c : cases) {
    auto r = call(d, c.command, c.args);
    EXPECT_EQ(r.kind, shell::IpcResponse::Kind::Error) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(bodies_run.load(), 0);
}

TEST_F(DispatcherTest, SyncRunsOnTheCallingThreadAndAsyncOnAWorker) {
  // captureId is sent as 12.0 and accepted, while the 1.5 in the error table is refused: a
  // floating-point number passes if it has no fraction.
  auto r = call(d, "show_panel", {{"captureId", 12.0}, {"selection", {{"x", 1.5}, {"y", 2}, {"w", 3}, {"h", 4}}}});
  ASSERT_EQ(r.kind, shell::IpcResponse::Kind::Json) << r.error;
  EXPECT_EQ(r.value["id"], 12);
  EXPECT_EQ(r.value["x"], 1.5);

  // The handler never reads the schema key, and the request still succeeds, so extra keys are no
  // error.
  auto a = call(d, "run_llama", {{"prompt", "hi"}, {"schema", "{}"}, {"args", {"-n", "7"}}});
  ASSERT_EQ(a.kind, shell::IpcResponse::Kind::Json) << a.error;
  EXPECT_EQ(a.value, "hi:2");
  // The value checked above shows that the body ran, so this is not the default id, which would
  // differ from this thread's as well.
  EXPECT_NE(worker_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, ModelRunsTakeTurnsWhileOtherWorkGoesOn) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> answered{0};
  auto track = [&running, &most] {
    const int now = ++running;
    // Raises the peak without a lock: a failed exchange reloads `seen` with the current peak, and
    // the loop ends once the peak is at least `now`. Two overlapping bodies would leave 2 here.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Keeps the body open long enough for an overlapping run to show and for the quick command to
    // start beside it.
    g_usleep(30000);
    --running;
  };
  d.add("model", RunOn::Model, [&track](Args&) -> Work {
    return [&track] {
      track();
      return Reply::json(nullptr);
    };
  });
  std::atomic<bool> worker_ran_during_model{false};
  d.add("quick", RunOn::Worker, [&running, &worker_ran_during_model](Args&) -> Work {
    return [&running, &worker_ran_during_model] {
      if (running.load() > 0) worker_ran_during_model = true;
      return Reply::json(nullptr);
    };
  });
  // Returns without pumping the loop, unlike call(), so that several requests are under way at
  // once.
  auto send = [this, &answered](const char* command) {
    shell::IpcRequest request;
    request.window = "main";
    request.command = command;
    d.dispatch(std::move(request), [&answered](shell::IpcResponse) { ++answered; });
  };
  for (int i = 0; i < 3; ++i) send("model");
  // Gives a model body time to start. Three runs in turn take about 90 ms, which leaves quick a
  // wide window in which `running` is above zero.
  g_usleep(10000);
  send("quick");
  for (int i = 0; i < 5000 && answered.load() < 4; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    if (answered.load() < 4) g_usleep(1000);
  }
  ASSERT_EQ(answered.load(), 4);
  EXPECT_EQ(most.load(), 1) << "two model runs overlapped";
  EXPECT_TRUE(worker_ran_during_model.load()) << "other work waited for the model";
}

TEST_F(DispatcherTest, ExceptionsAndRawBodiesBecomeAnswers) {
  auto e = call(d, "boom", json::object());
  EXPECT_EQ(e.kind, shell::IpcResponse::Kind::Error);
  EXPECT_EQ(e.error, "kaput");
  // The length is passed because the literal holds zero bytes: from the pointer alone the string
  // would end after 8 bytes instead of 10.
  auto b = call(d, "ocr_image", json::object(), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  EXPECT_EQ(b.value, 10);
}

TEST_F(DispatcherTest, LateCommandsAnswerWhenTheirWorkIsDone) {
  // Keeps the reply callback after the body has returned, which leaves it to the test when the
  // answer comes.
  shell::IpcReply held;
  d.add_later("start_capture", [&held](Args& a) -> LaterWork {
    auto mode = a.string("mode");
    return [&held, mode](shell::IpcReply reply) {
      // Thrown before the reply is kept or called, so the error is the only answer to this
      // request.
      if (mode == "boom") throw std::runtime_error("no screen");
      held = std::move(reply);
    };
  });

  std::optional<shell::IpcResponse> answer;
  shell::IpcRequest request;
  request.command = "start_capture";
  request.args = {{"mode", "single"}};
  d.dispatch(request, [&answer](shell::IpcResponse r) { answer = std::move(r); });
  // Runs everything pending and stops at the first iteration that finds nothing to do. The body
  // must have stored its reply by then, yet no answer may exist.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(answer.has_value()) << "answered before its work was done";
  ASSERT_TRUE(held);
  // Called on the test thread; the answer must be there when the call returns, with no more
  // pumping.
  held(Reply::json("opened"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, "opened");

  // Argument errors and exceptions answer at once, as for every other command.
  auto missing = call(d, "start_capture", json::object());
  EXPECT_EQ(missing.error, "invalid args `mode` for command `start_capture`: missing required key mode");
  auto thrown = call(d, "start_capture", {{"mode", "boom"}});
  EXPECT_EQ(thrown.kind, shell::IpcResponse::Kind::Error);
  EXPECT_EQ(thrown.error, "no screen");
}

}  // namespace
}  // namespace lumiscribe::app
