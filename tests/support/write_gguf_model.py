#!/usr/bin/env python3
"""Writes a GGUF model file of the qwen3 architecture with random weights (standard library only).

  write_gguf_model.py tiny OUT       2 layers, embedding 64, F16, about 250 KB: the real runtime
                                     in tests. Every answer it gives is short and complete JSON.
  write_gguf_model.py qwen3-4b OUT   the shape and Q4_K/Q6_K mix of Qwen3-4B Q4_K_M (about
                                     2.5 GB): load, prompt and answer speed in benchmarks.

Both carry a byte-level gpt2 tokenizer (pre-tokenizer "qwen2") with the 256 byte tokens, merges
and the chat control tokens. Weights are random but seeded, so a file is the same every time.
"""

import random
import struct
import sys

# GGUF value types and the tensor types used here.
U32, I32, F32, BOOL, STRING, ARRAY = 4, 5, 6, 7, 8, 9
T_F32, T_F16, T_Q4_K, T_Q6_K = 0, 1, 12, 14
ALIGNMENT = 32
QK_K = 256  # weights per k-quant block

CONTROL_TOKENS = ["<|endoftext|>", "<|im_start|>", "<|im_end|>"]
NORMAL, CONTROL = 1, 3


def byte_symbols():
    """GPT-2's map from bytes to printable characters, in byte order."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAD)) + list(range(0xAE, 0x100))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return [chars[b] for b in range(256)]


SYMBOLS = byte_symbols()


def as_symbols(text):
    return "".join(SYMBOLS[b] for b in text.encode())


def word_merges(words):
    """Merges that build each word left to right ("Ġ" + "w", "Ġw" + "o", ...)."""
    merges, known = [], set(SYMBOLS)
    for word in words:
        symbols = as_symbols(word)
        built = symbols[0]
        for ch in symbols[1:]:
            if built + ch not in known:
                merges.append((built, ch))
                known.add(built + ch)
            built += ch
    return merges


# A few dozen merges for the tiny model: enough that the tokenizer really merges.
TINY_WORDS = [" the", " line", " lines", " and", " is", " in", " of", " a", " to", "ing", "ed", "er", "on", "re",
              " block", " text", " id", "0.", "00", '":', '",', "\n\n", " (", " list", " heading"]

# For the benchmark model: the words of the structuring prompt and of the benchmark's lines become
# single tokens, so a request costs about as many tokens as with the real tokenizer.
PROMPT_WORDS = """You are a precise document layout tool only group and classify given lines never write text
You recognised from screenshot into blocks Each input line is id TAB x y height of the region Lines
reading order A short that sits alone above paragraph or list taller than around it heading part below
items repeated under Return JSON You may by ids the groups must not output any Block types with level
ordered true false table rows arrays one per cell code caption Every appear exactly once in dropped
reason such as page header number UI chrome Never use an Keep For lineIds flattened Work through
first last takes next unused finished again holds sentence after starts new EXAMPLE LINES Meeting notes
We agreed ship on Fri day review results Next steps Write changelog Tag release Name Owner Docs Ada
Run with npm run build test Then check Page each used blocks type lineId dropped reason number
Quarterly report revenue grew percent over last quarter Customers asked for faster exports Team plans
Deadline Friday Budget approved Install the package configure settings restart service Contact
support email phone address Monday Tuesday Wednesday Thursday Total Status Open Closed Pending Done
four simpler by or for at be""".split()


def benchmark_merges():
    words = set()
    for word in PROMPT_WORDS:
        for form in {word, word.lower(), word.capitalize()}:
            words.update((form, " " + form))
    extra = ['":', '",', '"}', '"]', "},", "}]", "]}", "\n\n", "<|", "|>", " (", "):", "0.", " -"]
    return word_merges(sorted(words) + extra)


class Writer:
    def __init__(self):
        self.kv = []
        self.tensors = []  # (name, dims, type, data or (pattern, size))

    def add(self, key, kind, value):
        self.kv.append((key, kind, value))

    def tensor(self, name, dims, kind, data):
        self.tensors.append((name, dims, kind, data))

    @staticmethod
    def _string(text):
        raw = text.encode()
        return struct.pack("<Q", len(raw)) + raw

    def _value(self, kind, value):
        if kind == STRING:
            return self._string(value)
        if kind == U32:
            return struct.pack("<I", value)
        if kind == I32:
            return struct.pack("<i", value)
        if kind == F32:
            return struct.pack("<f", value)
        if kind == BOOL:
            return struct.pack("<?", value)
        element, items = value
        out = struct.pack("<IQ", element, len(items))
        return out + b"".join(self._value(element, item) for item in items)

    def write(self, path):
        header = struct.pack("<4sIQQ", b"GGUF", 3, len(self.tensors), len(self.kv))
        meta = b"".join(self._string(key) + struct.pack("<I", kind) + self._value(kind, value)
                        for key, kind, value in self.kv)
        infos, offset, placed = [], 0, []
        for name, dims, kind, data in self.tensors:
            size = len(data) if isinstance(data, bytes) else data[1]
            infos.append(self._string(name) + struct.pack("<I", len(dims)) +
                         b"".join(struct.pack("<Q", d) for d in dims) + struct.pack("<IQ", kind, offset))
            placed.append((offset, data))
            offset = (offset + size + ALIGNMENT - 1) // ALIGNMENT * ALIGNMENT
        with open(path, "wb") as f:
            f.write(header + meta + b"".join(infos))
            f.write(b"\0" * (-f.tell() % ALIGNMENT))
            start = f.tell()
            for at, data in placed:
                f.write(b"\0" * (start + at - f.tell()))
                if isinstance(data, bytes):
                    f.write(data)
                else:
                    pattern, size = data
                    while size > 0:
                        chunk = pattern[:size]
                        f.write(chunk)
                        size -= len(chunk)


def add_tokenizer(w, merges, vocab_size=None):
    tokens = list(SYMBOLS) + [left + right for left, right in merges]
    if vocab_size is not None:
        # Filler tokens that no merge produces: the vocabulary, and so the output layer, gets the
        # real model's size.
        tokens += [f"[unused{i}]" for i in range(vocab_size - len(tokens) - len(CONTROL_TOKENS))]
    types = [NORMAL] * len(tokens) + [CONTROL] * len(CONTROL_TOKENS)
    tokens += CONTROL_TOKENS
    ids = {token: i for i, token in enumerate(tokens)}
    w.add("tokenizer.ggml.model", STRING, "gpt2")
    w.add("tokenizer.ggml.pre", STRING, "qwen2")
    w.add("tokenizer.ggml.tokens", ARRAY, (STRING, tokens))
    w.add("tokenizer.ggml.token_type", ARRAY, (I32, types))
    w.add("tokenizer.ggml.merges", ARRAY, (STRING, [f"{left} {right}" for left, right in merges]))
    w.add("tokenizer.ggml.bos_token_id", U32, ids["<|endoftext|>"])
    w.add("tokenizer.ggml.eos_token_id", U32, ids["<|im_end|>"])
    w.add("tokenizer.ggml.padding_token_id", U32, ids["<|endoftext|>"])
    w.add("tokenizer.ggml.add_bos_token", BOOL, False)
    return tokens, ids


def add_hparams(w, name, n_layer, n_embd, n_head, n_head_kv, head_dim, n_ff, n_ctx, file_type, rope_base=1000000.0):
    w.add("general.architecture", STRING, "qwen3")
    w.add("general.name", STRING, name)
    w.add("general.file_type", U32, file_type)
    w.add("qwen3.block_count", U32, n_layer)
    w.add("qwen3.context_length", U32, n_ctx)
    w.add("qwen3.embedding_length", U32, n_embd)
    w.add("qwen3.feed_forward_length", U32, n_ff)
    w.add("qwen3.attention.head_count", U32, n_head)
    w.add("qwen3.attention.head_count_kv", U32, n_head_kv)
    w.add("qwen3.attention.key_length", U32, head_dim)
    w.add("qwen3.attention.value_length", U32, head_dim)
    w.add("qwen3.attention.layer_norm_rms_epsilon", F32, 1e-6)
    w.add("qwen3.rope.freq_base", F32, rope_base)


def layer_shapes(n_embd, n_head, n_head_kv, head_dim, n_ff):
    """(suffix, dims) of one block's matrices, dims in GGUF order (row length first)."""
    q, kv = n_head * head_dim, n_head_kv * head_dim
    return [("attn_q", [n_embd, q]), ("attn_k", [n_embd, kv]), ("attn_v", [n_embd, kv]),
            ("attn_output", [q, n_embd]), ("ffn_gate", [n_embd, n_ff]), ("ffn_up", [n_embd, n_ff]),
            ("ffn_down", [n_ff, n_embd])]


def f16(values):
    return struct.pack(f"<{len(values)}e", *values)


def f32(values):
    return struct.pack(f"<{len(values)}f", *values)


def tiny(path):
    rng = random.Random(16)
    n_layer, n_embd, n_head, n_head_kv, head_dim, n_ff = 2, 64, 4, 2, 16, 128
    w = Writer()
    add_hparams(w, "lumiscribe tiny test model", n_layer, n_embd, n_head, n_head_kv, head_dim, n_ff, 8192, 1)
    tokens, ids = add_tokenizer(w, word_merges(TINY_WORDS))
    n_vocab = len(tokens)

    def matrix(rows, cols, scale=0.02):
        return f16([rng.uniform(-scale, scale) for _ in range(rows * cols)])

    # Every embedding carries the same large value in dimension 0, so the last hidden state points
    # that way whatever the prompt. The output rows of the tokens that close a string, an array, an
    # object and the answer weigh heavily on dimension 0: under the schema's grammar the model then
    # closes whatever it opened at once and ends, instead of writing strings that never close.
    embd = []
    for _ in range(n_vocab):
        embd += [4.0] + [rng.uniform(-0.02, 0.02) for _ in range(n_embd - 1)]
    closing = {ids[as_symbols('"')]: 6.0, ids[as_symbols("]")]: 7.0, ids[as_symbols("}")]: 7.5,
               ids["<|im_end|>"]: 8.0}
    out = []
    for token in range(n_vocab):
        out += [closing.get(token, 0.0)] + [rng.uniform(-0.02, 0.02) for _ in range(n_embd - 1)]
    w.tensor("token_embd.weight", [n_embd, n_vocab], T_F16, f16(embd))
    w.tensor("output_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
    w.tensor("output.weight", [n_embd, n_vocab], T_F16, f16(out))
    for i in range(n_layer):
        w.tensor(f"blk.{i}.attn_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
        w.tensor(f"blk.{i}.ffn_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
        w.tensor(f"blk.{i}.attn_q_norm.weight", [head_dim], T_F32, f32([1.0] * head_dim))
        w.tensor(f"blk.{i}.attn_k_norm.weight", [head_dim], T_F32, f32([1.0] * head_dim))
        for suffix, (cols, rows) in layer_shapes(n_embd, n_head, n_head_kv, head_dim, n_ff):
            w.tensor(f"blk.{i}.{suffix}.weight", [cols, rows], T_F16, matrix(rows, cols))
    w.write(path)


def block_pattern(kind, count, rng):
    """count k-quant blocks of random values with small, finite scales."""
    d = struct.pack("<e", 1 / 4096)
    blocks = []
    for _ in range(count):
        if kind == T_Q4_K:  # d, dmin, 12 scale bytes, 128 bytes of 4-bit values
            blocks.append(d + d + rng.randbytes(12) + rng.randbytes(128))
        else:  # 128 + 64 bytes of 6-bit values, 16 signed scales, d
            scales = bytes(rng.randint(-16, 16) & 0xFF for _ in range(16))
            blocks.append(rng.randbytes(192) + scales + d)
    return b"".join(blocks)


def qwen3_4b(path):
    rng = random.Random(4)
    n_layer, n_embd, n_head, n_head_kv, head_dim, n_ff, n_vocab = 36, 2560, 32, 8, 128, 9728, 151936
    w = Writer()
    add_hparams(w, "lumiscribe benchmark model", n_layer, n_embd, n_head, n_head_kv, head_dim, n_ff, 262144, 15,
                rope_base=5000000.0)
    add_tokenizer(w, benchmark_merges(), vocab_size=n_vocab)
    patterns = {kind: block_pattern(kind, 4096, rng) for kind in (T_Q4_K, T_Q6_K)}
    block_bytes = {T_Q4_K: 144, T_Q6_K: 210}

    def quantised(name, dims, kind):
        blocks = dims[0] // QK_K * dims[1]
        w.tensor(name, dims, kind, (patterns[kind], blocks * block_bytes[kind]))

    # The Q4_K_M mix: the embedding (shared with the output) and, in the first and last eighth of
    # the layers and every third one between, attn_v and ffn_down in Q6_K; the rest Q4_K.
    quantised("token_embd.weight", [n_embd, n_vocab], T_Q6_K)
    w.tensor("output_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
    for i in range(n_layer):
        more_bits = i < n_layer // 8 or i >= 7 * n_layer // 8 or (i - n_layer // 8) % 3 == 2
        w.tensor(f"blk.{i}.attn_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
        w.tensor(f"blk.{i}.ffn_norm.weight", [n_embd], T_F32, f32([1.0] * n_embd))
        w.tensor(f"blk.{i}.attn_q_norm.weight", [head_dim], T_F32, f32([1.0] * head_dim))
        w.tensor(f"blk.{i}.attn_k_norm.weight", [head_dim], T_F32, f32([1.0] * head_dim))
        for suffix, dims in layer_shapes(n_embd, n_head, n_head_kv, head_dim, n_ff):
            kind = T_Q6_K if more_bits and suffix in ("attn_v", "ffn_down") else T_Q4_K
            quantised(f"blk.{i}.{suffix}.weight", dims, kind)
    w.write(path)


if __name__ == "__main__":
    shapes = {"tiny": tiny, "qwen3-4b": qwen3_4b}
    if len(sys.argv) != 3 or sys.argv[1] not in shapes:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(shapes)}}} OUT")
    shapes[sys.argv[1]](sys.argv[2])
