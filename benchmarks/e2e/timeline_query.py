#!/usr/bin/env python3
"""Times the timeline's query through the real program: a page of the program calls
"sql:select" over the IPC channel on 20,000 captures, for the newest 500 with no search,
one word, two words, two words among the pinned and two words that match nothing, and reads back a large document and a
collect session by id; a one-value answer shows what any call costs. Each step is printed with its median and spread (min-max) over
ROUNDS calls:

  sqlite    the statement alone, stepped through every row and column (sql_bridge_bench), on
            a connection set up as the bridge's and on one with SQLite's defaults
  encoding  the bridge's rows text beyond that (sql_bridge_bench)
  crossing  the call as the page sees it (postMessage to answer) less the bridge's median
  decoding  the page turning the answer into rows
  call + decoding  the rows in the page's hands: the figure the timeline waits for
  records   what the repository does after that: parsing each row's block tree

The page's clock ticks in whole milliseconds.

Prints figures; asserts nothing. Works with an older program too (answers as values).

  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \\
    benchmarks/e2e/timeline_query.py build/core/app/lumiscribe [build/benchmarks/sql/sql_bridge_bench]
"""

import datetime
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Profile, Session, wait_for  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "10"))
ROWS = int(os.environ.get("ROWS", "20000"))
DB = "sqlite:lumiscribe.db"
# The same rows as the web benchmark of the timeline query (ui/bench/list-captures.bench.ts).
VOCABULARY = ["budget", "release", "invoice", "meeting", "roadmap", "design", "server", "customer", "quarter"]
START = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
INSERT = ("INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id,"
          " model_version, plain_text, tree_json, pinned, source_name) VALUES (?, ?, 'plain', ?, ?, ?, 'linux', 'm',"
          " 'v', ?, ?, ?, ?)")


def iso(when):
    return when.strftime("%Y-%m-%dT%H:%M:%S.") + f"{when.microsecond // 1000:03d}Z"


def line(n, text):
    return {"id": n, "text": text, "raw": text, "box": {"x": 0.05, "y": 0.1 * n, "w": 0.6, "h": 0.08}}


def part(blocks, created, **meta):
    lines = sum(len(b["lines"]) for b in blocks)
    words = sum(len(ln["text"].split()) for b in blocks for ln in b["lines"])
    return {"blocks": blocks, "meta": {"wordCount": words, "lineCount": lines, "blockCount": len(blocks),
                                       "capturedAt": created, "os": "linux", "modelId": "m", "modelVersion": "v",
                                       **meta}}


def row(created, kind, parts, pinned=0, source=None):
    plain = "\n\n".join("\n\n".join("\n".join(ln["text"] for ln in b["lines"]) for b in p["blocks"]) for p in parts)
    sums = [sum(p["meta"][k] for p in parts) for k in ("wordCount", "lineCount", "blockCount")]
    return (created, kind, *sums, plain, json.dumps(parts, separators=(",", ":")), pinned, source)


def captures():
    for i in range(ROWS):
        words = [VOCABULARY[(i * (k + 3) + k) % len(VOCABULARY)] for k in range(4)]
        title = f"Entry {i} {words[0]} notes"
        body = f"Discussed the {' and '.join(words)} with the team; follow up on item {i % 97} next week."
        created = iso(START + datetime.timedelta(milliseconds=i * 90_000))
        blocks = [{"type": "heading", "lines": [line(0, title)], "level": 1},
                  {"type": "paragraph", "lines": [line(0, body), line(1, "Second line of the paragraph.")]}]
        yield row(created, "capture", [part(blocks, created)], pinned=1 if i % 50 == 0 else 0)


def document():
    """A long imported report (older than every capture, so the timeline's newest 500 leave it out)."""
    created = iso(START - datetime.timedelta(days=1))
    blocks = []
    for n in range(1500):
        if n % 10 == 0:
            blocks.append({"type": "heading", "lines": [line(0, f"Section {n // 10}")], "level": 2})
        texts = [f"Paragraph {n} of the report: revenue, costs and the outlook for the next quarter.",
                 "Figures are in thousands; the notes explain each adjustment made this year."]
        blocks.append({"type": "paragraph", "lines": [line(k, t) for k, t in enumerate(texts)]})
    source = {"name": "report.pdf", "pages": 120}
    return row(created, "document", [part(blocks, created, source=source)], source="report.pdf")


def session():
    """A collect session of twelve areas of twenty lines each."""
    created = iso(START - datetime.timedelta(days=2))
    parts = []
    for area in range(12):
        texts = [f"Area {area}, line {n}: a recognised line of ordinary length for a screen." for n in range(20)]
        parts.append(part([{"type": "paragraph", "lines": [line(k, t) for k, t in enumerate(texts)]}], created))
    return row(created, "session", parts)


def list_query(words, pinned):
    conditions = ["plain_text LIKE ? ESCAPE '\\'"] * len(words) + (["pinned = 1"] if pinned else [])
    sql = "SELECT * FROM captures"
    if conditions:
        sql += " WHERE " + " AND ".join(conditions)
    return sql + " ORDER BY created_at DESC, id DESC LIMIT ?", [f"%{w}%" for w in words] + [500]


CALLS = """
const [db, query, values, rounds, done] = arguments;
(async () => {
  const handler = window.webkit.messageHandlers.lumiscribe;
  const args = { db, query, values };
  await handler.postMessage({ cmd: "sql:load", args: { db } });
  await handler.postMessage({ cmd: "sql:select", args });  // warm-up
  const runs = [];
  for (let i = 0; i < rounds; i++) {
    const started = performance.now();
    const answer = await handler.postMessage({ cmd: "sql:select", args });
    const called = performance.now();
    const rows = typeof answer === "string" ? JSON.parse(answer) : answer;
    const decoded = performance.now();
    for (const row of rows) {
      if (row.tree_json) JSON.parse(row.tree_json);
      if (row.clean_json) JSON.parse(row.clean_json);
    }
    runs.push({ call: called - started, decoding: decoded - called, records: performance.now() - decoded,
                rows: rows.length, text: typeof answer === "string" });
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return runs;
})().then(done, (e) => done({ error: String(e) }));
"""


def native_figures(bench, db_file, cases):
    if not bench or not os.path.exists(bench):
        return {}
    queries = [{"name": name, "query": q, "values": v} for name, (q, v) in cases.items()]
    out = subprocess.run([bench, db_file, str(ROUNDS)], input=json.dumps(queries), capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def print_steps(steps):
    print(f"  {'':34}{'median':>8}{'min':>8}{'max':>8}")
    for label, values in steps:
        if values:
            print(f"  {label:34}{statistics.median(values):8.1f}{min(values):8.1f}{max(values):8.1f}")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/core/app/lumiscribe"
    bench = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.realpath(binary)), "..", "..", "benchmarks", "sql", "sql_bridge_bench")
    profile = Profile()
    session_ = None
    try:
        # Kept forever: the rows are dated 2024, and the start-up purge must not thin them out.
        profile.make_returning_user(binary, settings=[("retentionDays", "0")])
        with sqlite3.connect(profile.database()) as conn:
            conn.executemany(INSERT, captures())
            conn.executemany(INSERT, [document(), session()])
            doc_id, session_id = [r[0] for r in conn.execute(
                "SELECT id FROM captures WHERE kind IN ('document', 'session') ORDER BY kind")]
            sizes = dict(conn.execute("SELECT kind, length(tree_json) FROM captures WHERE kind != 'capture'"))
        cases = {
            "one value (the channel's own round trip)": ("SELECT 1 AS one", []),
            "no search": list_query([], False),
            "one word": list_query(["budget"], False),
            "two words": list_query(["budget", "release"], False),
            "two words, pinned": list_query(["budget", "release"], True),
            "two words, no match (SQLite reads every row)": list_query(["budget", "nowhere"], False),
            f"document by id ({sizes['document'] // 1024} KiB tree)": ("SELECT * FROM captures WHERE id = ?",
                                                                     [doc_id]),
            f"session by id ({sizes['session'] // 1024} KiB tree)": ("SELECT * FROM captures WHERE id = ?",
                                                                   [session_id]),
        }
        native = native_figures(bench, profile.database(), cases)
        session_ = Session(binary, profile)
        wait_for(lambda: session_.execute("return document.readyState") == "complete", what="the page")
        time.sleep(3)  # the window's own first list and the engine's start-up work
        print(f"\n{ROWS} captures; {ROUNDS} calls each, in ms; load {os.getloadavg()[0]:.1f}")
        if not native:
            print(f"(no {bench}: the native steps are left out)")
        for name, (query, values) in cases.items():
            runs = session_.execute_async(CALLS, DB, query, values, ROUNDS)
            if isinstance(runs, dict):
                sys.exit(f"{name}: {runs['error']}")
            mine = native.get(name, {})
            form = "one JSON text" if runs[0]["text"] else "script values"
            size = f", {mine['bytes'] / 1024:.0f} KiB of JSON" if mine else ""
            print(f"\n{name}: {runs[0]['rows']} rows{size}, answered as {form}")
            if not runs[0]["text"] and mine:
                print("  (an older program: the native steps below are this checkout's bridge, not its own)")
            call = [r["call"] for r in runs]
            bridge = mine.get("bridge", [])
            print_steps([
                ("sqlite (the bridge's connection)", mine.get("sqlite")),
                ("sqlite (SQLite's defaults)", mine.get("stock")),
                ("encoding", [b - s for b, s in zip(bridge, mine.get("sqlite", []))]),
                ("crossing (call - median bridge)", [c - statistics.median(bridge) for c in call] if bridge else None),
                ("decoding", [r["decoding"] for r in runs]),
                ("call + decoding: rows in the page", [r["call"] + r["decoding"] for r in runs]),
                ("records: each row's block tree", [r["records"] for r in runs]),
            ])
        print(f"\nload at the end: {os.getloadavg()[0]:.1f}")
    finally:
        if session_:
            session_.close()
        profile.cleanup()


if __name__ == "__main__":
    main()
