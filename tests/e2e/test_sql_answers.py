"""Rows through the real program: a page calls "sql:select" over the IPC channel and parses
the answer as the page's database handle does; every value must come out as SQLite holds
it (read beside it with Python's sqlite3 from the same file)."""

import os
import sqlite3
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Profile, Session  # noqa: E402

BINARY = os.environ.get("LUMISCRIBE_BINARY", "lumiscribe")
DB = "sqlite:lumiscribe.db"
MAX_SAFE = 2**53 - 1

# Numbers come back as their eight bytes, so -0, infinities and the last bit of a double count.
SELECT_ALL = """
const [db, cases, done] = arguments;
const handler = window.webkit.messageHandlers.lumiscribe;
const describe = (v) => {
  if (typeof v !== "number") return [v === null ? "null" : Array.isArray(v) ? "array" : typeof v, v];
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, v);
  return ["number", [...new Uint8Array(view.buffer)].map((b) => b.toString(16).padStart(2, "0")).join("")];
};
(async () => {
  await handler.postMessage({ cmd: "sql:load", args: { db } });
  const out = [];
  for (const [query, values] of cases) {
    try {
      const answer = await handler.postMessage({ cmd: "sql:select", args: { db, query, values } });
      const rows = JSON.parse(answer);
      out.push(rows.map((row) => Object.entries(row).map(([key, value]) => [key, describe(value)])));
    } catch (e) {
      out.push(String(e instanceof Error ? e.message : e));
    }
  }
  return out;
})().then(done, (e) => done(String(e)));
"""

CASES = [
    ("SELECT NULL AS v", []),
    ("SELECT 0 AS v, -42 AS w, 9007199254740991 AS x, -9007199254740991 AS y", []),
    ("SELECT 9007199254740992 AS v, 9223372036854775807 AS w, -9223372036854775807 - 1 AS x", []),
    ("SELECT 0.1 AS v, 2.5e-8 AS w, 3.0 AS x, -0.0 AS y, 1.7976931348623157e308 AS z", []),
    ("SELECT 4.9406564584124654e-324 AS v, 9e999 AS w, -9e999 AS x, 1e21 AS y", []),
    ("SELECT '' AS v, 'it''s \"quoted\" \\ here' AS w", []),
    ("SELECT char(0, 97, 0) AS v, char(1, 8, 9, 10, 12, 13, 31, 127) AS w", []),
    ("SELECT char(233, 8364, 65533, 128512, 131072, 196608, 917505, 983040, 1114111, 8232, 8233) AS v", []),
    ("SELECT CAST(x'f48fbfbf' AS TEXT) AS v", []),
    ("SELECT x'' AS v, x'00ff10' AS w", []),
    ('SELECT 2 AS "z", \'x\' AS "a""b" UNION ALL SELECT 1, NULL', []),
    ("SELECT ? AS v, ? AS w, ? AS x", ["a\u0000b\U0001F600\u2028\U0010FFFF\u00e9", MAX_SAFE, 0.1]),
    # An integer read as digits goes back in exactly.
    ("SELECT CAST(? AS INTEGER) + 1 AS v", ["9007199254740993"]),
    ("SELECT key FROM settings WHERE key = ?", ["no such setting"]),
]


def expected(value):
    if value is None:
        return ["null", None]
    if isinstance(value, int):
        if abs(value) > MAX_SAFE:
            return ["string", str(value)]
        return ["number", struct.pack(">d", float(value)).hex()]
    if isinstance(value, float):
        return ["number", struct.pack(">d", value).hex()]
    if isinstance(value, bytes):
        return ["array", list(value)]
    return ["string", value]


class SqlAnswers(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.profile.make_returning_user(BINARY)
        self.session = Session(BINARY, self.profile)
        self.addCleanup(self.session.close)

    def test_every_sqlite_value_reaches_the_page_exactly(self):
        got = self.session.execute_async(SELECT_ALL, DB, [list(c) for c in CASES])
        conn = sqlite3.connect(self.profile.database())
        self.addCleanup(conn.close)
        for (query, values), answer in zip(CASES, got):
            with self.subTest(query=query):
                cursor = conn.execute(query, values)
                names = [d[0] for d in cursor.description]
                want = [[[name, expected(v)] for name, v in zip(names, row)] for row in cursor.fetchall()]
                self.assertEqual(answer, want)

    def test_a_failing_query_or_a_value_a_page_cannot_hold_answers_the_bridges_error(self):
        got = self.session.execute_async(SELECT_ALL, DB, [
            ["SELECT 1; SELECT 2", []],
            ["SELECT ?", []],
            ["SELECT 1 AS n, CAST(x'61ff62' AS TEXT) AS v", []],
            ["SELECT zeroblob(140000000) AS v", []],
            ["SELECT 'still answering' AS v", []],
        ])
        self.assertEqual(got, [
            "a query may hold only one statement",
            "the query expects 1 parameters but 0 were given",
            'the text in column "v" of row 1 is not valid UTF-8',
            "the answer is larger than 256 MiB: ask for fewer rows or columns",
            [[["v", ["string", "still answering"]]]],
        ])


if __name__ == "__main__":
    unittest.main(verbosity=2)
