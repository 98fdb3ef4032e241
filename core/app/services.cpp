// Shell services the pages reach over the IPC channel: the SQL bridge, the clipboard,
// launch at login and URL opening.

#include "app/app.hpp"
#include "app/reports.hpp"
#include "shell/autostart.hpp"
#include "shell/clipboard.hpp"
#include "shell/opener.hpp"
#include "system/paths.hpp"

namespace lumiscribe::app {

using nlohmann::json;

namespace {

// These two overloads let handlers return a service's outcome directly: a JSON result passes its
// value through, while a bare status becomes null.
Reply from(const Result<json>& r) { return r ? Reply::json(*r) : Reply::failure(r.error()); }
Reply from(const Status& s) { return s ? Reply::json(nullptr) : Reply::failure(s.error()); }

// Query parameters are optional: a missing or null "values" gives an empty array, and anything
// else that is not an array is refused. The has check must come first, because any throws on a
// missing key. The array is returned as a copy, so the queued work can keep it after Args is gone.
json values_of(Args& a) {
  if (!a.has("values")) return json::array();
  const json& v = a.any("values");
  if (v.is_null()) return json::array();
  if (!v.is_array()) throw ArgError("values", "expected an array");
  return v;
}

}  // namespace

void register_services(App& app) {
  Dispatcher& d = app.dispatcher;
  // The bridge must exist before registration. All four commands using it run on the single
  // database thread, so their calls never overlap.
  shell::SqlBridge& sql = *app.sql;

  d.add("sql:load", RunOn::Database, [&sql](Args& a) -> Work {
    auto db = a.string("db");
    return [&sql, db] {
      auto r = sql.load(db);
      return r ? Reply::json(*r) : Reply::failure(r.error());
    };
  });
  d.add("sql:select", RunOn::Database, [&sql](Args& a) -> Work {
    auto db = a.string("db");
    auto query = a.string("query");
    auto values = values_of(a);
    return [&sql, db, query, values] {
      auto rows = sql.select(db, query, values);
      // The rows are sent as text, moved into the reply rather than parsed into a JSON tree first.
      return rows ? Reply::text(std::move(*rows)) : Reply::failure(rows.error());
    };
  });
  d.add("sql:execute", RunOn::Database, [&sql](Args& a) -> Work {
    auto db = a.string("db");
    auto query = a.string("query");
    auto values = values_of(a);
    return [&sql, db, query, values] { return from(sql.execute(db, query, values)); };
  });
  d.add("sql:close", RunOn::Database, [&sql](Args& a) -> Work {
    auto db = a.string("db");
    return [&sql, db] {
      auto s = sql.close(db);
      // Success is answered with true here, not with the null that the status overload of from
      // would give.
      return s ? Reply::json(true) : Reply::failure(s.error());
    };
  });

  d.add("clipboard:write_text", RunOn::Main, [](Args& a) -> Work {
    auto text = a.string("text");
    return [text] {
      shell::clipboard_write_text(text);
      return Reply::json(nullptr);
    };
  });
  d.add("clipboard:write_html", RunOn::Main, [](Args& a) -> Work {
    auto html = a.string("html");
    // A missing or null altText becomes an empty string, but one of another type, such as a
    // number, is still an argument error. The checks go from presence to null to type, as each
    // relies on the one before.
    auto alt = a.has("altText") && !a.any("altText").is_null() ? a.string("altText") : std::string();
    return [html, alt] {
      shell::clipboard_write_html(html, alt);
      return Reply::json(nullptr);
    };
  });

  // The program's path is looked up when the command runs, not at registration.
  d.add("autostart:enable", RunOn::Main,
        [](Args&) -> Work { return [] { return from(shell::autostart_enable(program_file())); }; });
  d.add("autostart:disable", RunOn::Main,
        [](Args&) -> Work { return [] { return from(shell::autostart_disable()); }; });
  d.add("autostart:is_enabled", RunOn::Main,
        [](Args&) -> Work { return [] { return Reply::json(shell::autostart_is_enabled()); }; });

  d.add("report:write", RunOn::Worker, [](Args& a) -> Work {
    // Only types are checked here; the kind and the lengths are left to write_report, whose
    // refusal reaches the page as a failure. Missing or null details become empty, and the file
    // then has no such key.
    Report report{a.string("kind"), a.string("message"),
                  a.has("details") && !a.any("details").is_null() ? a.string("details") : ""};
    return [report] {
      auto path = write_report(system::data_dir() / "reports", report);
      return path ? Reply::json(path->string()) : Reply::failure(path.error());
    };
  });

  d.add("opener:open_url", RunOn::Main, [](Args& a) -> Work {
    auto url = a.string("url");
    // The page is answered after open_url returns, with null or its error text.
    return [url] { return from(shell::open_url(url)); };
  });
}

}  // namespace lumiscribe::app
