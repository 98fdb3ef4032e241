#!/usr/bin/env python3
"""Speed of one structuring request with a model of the real one's shape (Qwen3-4B, Q4_K/Q6_K,
about 2.5 GB of random weights written at the start and deleted at the end; a run needs about
6 GB of memory). Requests of 10, 30 and 80 lines, exactly as the page builds them, go to the
completion program the way the runner sends them: once computing the whole prompt, as every run
did before the prefix state was kept, and once reading the kept state of the fixed prefix.

  benchmarks/llm/structuring_speed.py [--program build/core/app/llama-completion] [--tmp DIR]
                                      [--cases 1x10,1x30,1x80,2x10,2x30,2x80] [--answer-tokens N]

Prints the time outside computing (loading the model, reading the state, the grammar, exiting),
prompt tokens and tokens per second, answer tokens and tokens per second, the total and the
peak resident memory, with the machine's load average when each run started. A case is
THREADSxLINES. The answer is capped at 8 tokens per line, about what the real model writes for a
grouping (random weights would write until the 2048-token limit); --answer-tokens caps it lower
to save time, and the summary then also gives totals for 8 tokens per line at the measured
answer speed. Prints figures only; asserts nothing.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import write_gguf_model  # noqa: E402

REQUESTS = os.path.join(ROOT, "tests", "llm", "fixtures", "structure-requests.json")
ANSWER_TOKENS_PER_LINE = 8
PROMPT_EVAL = re.compile(r"prompt eval time =\s*([\d.]+) ms /\s*(\d+) tokens")
EVAL = re.compile(r"\s eval time =\s*([\d.]+) ms /\s*(\d+) runs")


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(argv, threads):
    """Runs the program; answers wall seconds, peak resident MB, stderr text."""
    env = dict(os.environ, LLAMA_ARG_THREADS=str(threads), LLAMA_ARG_LOG_PREFIX="0", LLAMA_ARG_LOG_TIMESTAMPS="0")
    err_path = os.path.join(tempfile.gettempdir(), f"structuring-speed-{os.getpid()}.err")
    with open(err_path, "w+") as err:
        start = time.monotonic()
        child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        text = err.read()
    os.unlink(err_path)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed ({child.returncode}): {text.strip().splitlines()[-1:]}")
    return wall, usage.ru_maxrss / 1024, text


def fixed_prefix(prompt):
    at = prompt.index("\nLINES (")
    return prompt[: at + 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "core", "app", "llama-completion"))
    parser.add_argument("--cases", default="1x10,1x30,1x80,2x10,2x30,2x80")
    parser.add_argument("--answer-tokens", type=int, default=None)
    parser.add_argument("--tmp", default=None, help="folder for the 2.5 GB model file (default: $TMPDIR)")
    args = parser.parse_args()
    cases = [tuple(int(v) for v in case.split("x")) for case in args.cases.split(",")]
    with open(REQUESTS) as f:
        requests = json.load(f)

    work = tempfile.mkdtemp(prefix="structuring-speed-", dir=args.tmp)
    try:
        model = os.path.join(work, "model.gguf")
        start = time.monotonic()
        write_gguf_model.qwen3_4b(model)
        print(f"model of Qwen3-4B Q4_K_M's shape: {os.path.getsize(model):,} bytes written in "
              f"{time.monotonic() - start:.1f} s; cores: {os.cpu_count()}; load average {load_average()}")

        # The fixed prefix is the same for every request; its state is made once, as the runner does.
        prefix = fixed_prefix(requests["lines10"]["prompt"])
        prefix_file = os.path.join(work, "prefix.txt")
        with open(prefix_file, "w") as f:
            f.write(prefix)
        state = os.path.join(work, "prefix.state")
        wall, peak, err = run([args.program, "-m", model, "-f", prefix_file, "--prompt-cache", state, "-n", "1",
                               "-c", "8192", "-no-cnv", "--no-display-prompt", "--simple-io", "--no-warmup"],
                              cases[0][0])
        tokens = PROMPT_EVAL.search(err).group(2)
        print(f"prefix state: {tokens} tokens computed and kept in {wall:.1f} s ({cases[0][0]} thread(s)), "
              f"{os.path.getsize(state) / 1e6:.0f} MB on disk")

        header = (f"{'threads':>7} {'lines':>5} {'prefix':<8} {'setup s':>7} {'prompt':>7} {'tok/s':>6} "
                  f"{'answer':>6} {'tok/s':>6} {'total s':>8} {'peak MB':>8}  load average")
        print(header)
        results = {}
        for t, n in cases:
            request = requests[f"lines{n}"]
            files = []
            for name, content in (("prompt.txt", request["prompt"]), ("schema.json", request["schema"])):
                files.append(os.path.join(work, name))
                with open(files[-1], "w") as f:
                    f.write(content)
            argv = [args.program, "-m", model, "-f", files[0], "-jf", files[1]] + request["args"]
            argv[argv.index("-n") + 1] = str(args.answer_tokens or ANSWER_TOKENS_PER_LINE * n)
            for mode, extra in (("computed", []), ("kept", ["--prompt-cache", state, "--prompt-cache-ro"])):
                average = load_average()
                wall, peak, err = run(argv + extra, t)
                prompt_ms, prompt_tokens = PROMPT_EVAL.search(err).groups()
                eval_match = EVAL.search(err)
                answer_ms, answer_tokens = eval_match.groups() if eval_match else ("0", "0")
                prompt_s, answer_s = float(prompt_ms) / 1000, float(answer_ms) / 1000
                answer_rate = int(answer_tokens) / answer_s if answer_s else 0
                results[(t, n, mode)] = (wall, wall - answer_s, answer_rate)
                print(f"{t:>7} {n:>5} {mode:<8} {wall - prompt_s - answer_s:>7.1f} {prompt_tokens:>7} "
                      f"{int(prompt_tokens) / prompt_s:>6.1f} {answer_tokens:>6} {answer_rate:>6.2f} {wall:>8.1f} "
                      f"{peak:>8.0f}  {average}", flush=True)
        print("speed-up from the kept prefix state (total computed / total kept):")
        for t, n in cases:
            computed, kept = results[(t, n, "computed")], results[(t, n, "kept")]
            line = f"  {t} thread(s), {n} lines: {computed[0] / kept[0]:.2f}x measured"
            if args.answer_tokens and computed[2] and kept[2]:
                # The same runs with an answer of 8 tokens per line at the answer speed both measured:
                # the kept state does not change how fast answer tokens come.
                answer = ANSWER_TOKENS_PER_LINE * n
                rate = (computed[2] + kept[2]) / 2
                full = [r[1] + answer / rate for r in (computed, kept)]
                line += f"; with {answer} answer tokens {full[0]:.0f} s / {full[1]:.0f} s = {full[0] / full[1]:.2f}x"
            print(line)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
