#!/usr/bin/env python3
"""Writes a tiny Whisper model in the ggml file format, for tests.

The file is a real model that whisper.cpp loads and runs: the legacy ggml
layout (magic, hyperparameters, mel filter bank, vocabulary, tensors) with
one encoder and one decoder layer and f16 weights. It carries no trained
weights, so nothing it says means anything, except in script mode.

  --mode random  every matrix is small Gaussian noise. whisper.cpp decodes
                 garbage tokens (sometimes invalid UTF-8), which is what a
                 loader or a validator needs.
  --mode script  the decoder is wired so that greedy decoding writes a fixed
                 chain of tokens whatever the audio or prompt: the --script
                 pieces, then end-of-text. A multilingual model also answers
                 language detection with --lang.

How the script works: attention and cross-attention outputs are zero and so
are the positional embeddings, so the decoder sees only the current token.
Every chain token owns one residual dimension (one-hot embedding, all other
embeddings zero). For each pair (x -> y) one MLP hidden unit fires on x's
dimension after the layer norm (which lifts a one-hot entry to about
sqrt(n)), and writes y's dimension. The final layer norm's weight of 5 turns
that into a logit near 50 for y and about 0 for every other token.

Standard library only; the output is the same for the same arguments.
"""

import argparse
import array
import math
import random
import struct
import sys

GGML_MAGIC = 0x67676D6C
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_MELS = 80
N_FFT_BINS = 201
TYPE_F32 = 0
TYPE_F16 = 1

# Languages in whisper.cpp's order (the first few are enough to pick one).
LANGUAGES = ["en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl"]


def gpt2_byte_order():
    """The bytes in the order GPT-2's byte-level tokens 0..255 stand for."""
    order = list(range(ord("!"), ord("~") + 1))
    order += list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    order += [b for b in range(256) if b not in order]
    return order


class SpecialTokens:
    def __init__(self, multilingual):
        shift = 1 if multilingual else 0
        self.eot = 50256 + shift
        self.sot = 50257 + shift
        self.translate = 50357 + shift
        self.transcribe = 50358 + shift
        self.notimestamps = 50362 + shift
        self.first_language = self.sot + 1


def build_vocab(n_file_tokens, script_pieces):
    """Token byte strings: 256 single bytes, the script's words, fillers."""
    tokens = [bytes([b]) for b in gpt2_byte_order()]
    index = {t: i for i, t in enumerate(tokens)}
    script_ids = []
    for piece in script_pieces:
        raw = piece.encode("utf-8")
        if raw not in index:
            index[raw] = len(tokens)
            tokens.append(raw)
        script_ids.append(index[raw])
    while len(tokens) < n_file_tokens:
        tokens.append(b" w%d" % len(tokens))
    return tokens, script_ids


def mel_filters():
    """A plain triangular filter bank: non-negative, one triangle per band."""
    values = array.array("f")
    for m in range(N_MELS):
        centre = (m + 1) * (N_FFT_BINS - 1) / (N_MELS + 1)
        width = (N_FFT_BINS - 1) / (N_MELS + 1)
        for k in range(N_FFT_BINS):
            values.append(max(0.0, 1.0 - abs(k - centre) / width))
    return values


class NoiseSource:
    """Deterministic small Gaussian noise, served from a repeated pool."""

    POOL = 65521  # prime, so rows of any width do not line up with the pool

    def __init__(self, seed, std=0.02):
        rng = random.Random(seed)
        samples = [rng.gauss(0.0, std) for _ in range(self.POOL)]
        self.f16 = struct.pack("<%de" % self.POOL, *samples)
        self.f32 = struct.pack("<%df" % self.POOL, *samples)
        self.offset = 0

    def take(self, count, f16):
        pool = self.f16 if f16 else self.f32
        size = 2 if f16 else 4
        start = (self.offset % self.POOL) * size
        self.offset += 7919
        need = count * size
        chunk = pool[start:] + pool
        out = bytearray()
        while len(out) < need:
            out += chunk
            chunk = pool
        return bytes(out[:need])


def values_bytes(values, f16):
    return struct.pack("<%d%s" % (len(values), "e" if f16 else "f"), *values)


class Writer:
    def __init__(self, out):
        self.out = out

    def i32(self, *values):
        self.out.write(struct.pack("<%di" % len(values), *values))

    def tensor(self, name, shape, f16, data):
        """shape in PyTorch order; ggml stores it innermost first."""
        ne = list(reversed(shape))
        self.i32(len(ne), len(name), TYPE_F16 if f16 else TYPE_F32)
        self.i32(*ne)
        self.out.write(name.encode("ascii"))
        self.out.write(data)


def generate(args):
    multilingual = args.multilingual
    n_vocab = 51865 if multilingual else 51864
    special = SpecialTokens(multilingual)
    pieces = args.script.split("|") if args.mode == "script" else []
    tokens, script_ids = build_vocab(50257 if multilingual else 50256, pieces)
    n = args.n_state
    noise = NoiseSource(args.seed)

    # The chain for script mode and the residual dimension of each token in it.
    pairs = []
    if args.mode == "script":
        if args.lang not in LANGUAGES:
            sys.exit("unknown --lang %s (known: %s)" % (args.lang, ", ".join(LANGUAGES)))
        lang_token = special.first_language + LANGUAGES.index(args.lang)
        first = script_ids[0]
        for start in (special.transcribe, special.translate, special.notimestamps):
            pairs.append((start, first))
        if multilingual:
            pairs.append((special.sot, lang_token))
        else:
            pairs.append((special.sot, first))
        chain = script_ids + [special.eot]
        pairs += list(zip(chain, chain[1:]))
    dims = {}
    for x, y in pairs:
        for t in (x, y):
            if t not in dims:
                dims[t] = len(dims)
    if len(dims) > n or len(pairs) > 4 * n:
        sys.exit("script too long for --n-state %d" % n)
    if len(set(script_ids)) != len(script_ids):
        sys.exit("script pieces must be distinct tokens")

    def zeros(count, f16):
        return bytes(count * (2 if f16 else 4))

    def ones(count):
        return values_bytes([1.0] * count, False)

    def filled(count, value):
        return values_bytes([value] * count, False)

    def matrix(rows, cols):
        return noise.take(rows * cols, True)

    with open(args.output, "wb") as f:
        w = Writer(f)
        w.i32(GGML_MAGIC)
        w.i32(n_vocab, N_AUDIO_CTX, n, args.n_head, 1, N_TEXT_CTX, n, args.n_head, 1, N_MELS, 1)
        w.i32(N_MELS, N_FFT_BINS)
        f.write(mel_filters().tobytes())
        w.i32(len(tokens))
        for t in tokens:
            f.write(struct.pack("<I", len(t)))
            f.write(t)

        script = args.mode == "script"

        def attention(prefix, silent):
            # Script mode silences every attention by zeroing its output.
            for part in ("query", "key", "value"):
                w.tensor(prefix + part + ".weight", [n, n], True, matrix(n, n))
                if part != "key":
                    w.tensor(prefix + part + ".bias", [n], False, zeros(n, False))
            out = zeros(n * n, True) if silent else matrix(n, n)
            w.tensor(prefix + "out.weight", [n, n], True, out)
            w.tensor(prefix + "out.bias", [n], False, zeros(n, False))

        def block(prefix, mlp0, mlp0_bias, mlp2, silent):
            w.tensor(prefix + "attn_ln.weight", [n], False, ones(n))
            w.tensor(prefix + "attn_ln.bias", [n], False, zeros(n, False))
            attention(prefix + "attn.", silent)
            w.tensor(prefix + "mlp_ln.weight", [n], False, ones(n))
            w.tensor(prefix + "mlp_ln.bias", [n], False, zeros(n, False))
            w.tensor(prefix + "mlp.0.weight", [4 * n, n], True, mlp0)
            w.tensor(prefix + "mlp.0.bias", [4 * n], False, mlp0_bias)
            w.tensor(prefix + "mlp.2.weight", [n, 4 * n], True, mlp2)
            w.tensor(prefix + "mlp.2.bias", [n], False, zeros(n, False))

        # Encoder: noise in both modes.
        w.tensor("encoder.positional_embedding", [N_AUDIO_CTX, n], False,
                 noise.take(N_AUDIO_CTX * n, False))
        w.tensor("encoder.conv1.weight", [n, N_MELS, 3], True, noise.take(n * N_MELS * 3, True))
        w.tensor("encoder.conv1.bias", [n, 1], False, zeros(n, False))
        w.tensor("encoder.conv2.weight", [n, n, 3], True, noise.take(n * n * 3, True))
        w.tensor("encoder.conv2.bias", [n, 1], False, zeros(n, False))
        block("encoder.blocks.0.", matrix(4 * n, n), zeros(4 * n, False), matrix(n, 4 * n), False)
        w.tensor("encoder.ln_post.weight", [n], False, ones(n))
        w.tensor("encoder.ln_post.bias", [n], False, zeros(n, False))

        # Decoder.
        if script:
            w.tensor("decoder.positional_embedding", [N_TEXT_CTX, n], False,
                     zeros(N_TEXT_CTX * n, False))
            embedding = bytearray(n_vocab * n * 2)
            one = struct.pack("<e", 1.0)
            for token, dim in dims.items():
                at = (token * n + dim) * 2
                embedding[at:at + 2] = one
            w.tensor("decoder.token_embedding.weight", [n_vocab, n], True, bytes(embedding))
            mlp0 = [0.0] * (4 * n * n)
            mlp0_bias = [0.0] * (4 * n)
            mlp2 = [0.0] * (n * 4 * n)
            for unit, (x, y) in enumerate(pairs):
                mlp0[unit * n + dims[x]] = 1.0
                mlp0_bias[unit] = -0.5 * math.sqrt(n)
                mlp2[dims[y] * 4 * n + unit] = 2.0
            # Units without a pair must stay silent.
            for unit in range(len(pairs), 4 * n):
                mlp0_bias[unit] = -10.0
            block("decoder.blocks.0.", values_bytes(mlp0, True), values_bytes(mlp0_bias, False),
                  values_bytes(mlp2, True), True)
            prefix = "decoder.blocks.0."
            w.tensor(prefix + "cross_attn_ln.weight", [n], False, ones(n))
            w.tensor(prefix + "cross_attn_ln.bias", [n], False, zeros(n, False))
            attention(prefix + "cross_attn.", True)
            w.tensor("decoder.ln.weight", [n], False, filled(n, 5.0))
        else:
            w.tensor("decoder.positional_embedding", [N_TEXT_CTX, n], False,
                     noise.take(N_TEXT_CTX * n, False))
            w.tensor("decoder.token_embedding.weight", [n_vocab, n], True, matrix(n_vocab, n))
            block("decoder.blocks.0.", matrix(4 * n, n), zeros(4 * n, False), matrix(n, 4 * n), False)
            prefix = "decoder.blocks.0."
            w.tensor(prefix + "cross_attn_ln.weight", [n], False, ones(n))
            w.tensor(prefix + "cross_attn_ln.bias", [n], False, zeros(n, False))
            attention(prefix + "cross_attn.", False)
            w.tensor("decoder.ln.weight", [n], False, ones(n))
        w.tensor("decoder.ln.bias", [n], False, zeros(n, False))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--mode", choices=["random", "script"], default="random")
    parser.add_argument("--n-state", type=int, default=128,
                        help="model width; 128 makes a file of about 16 MB, above the 10 MiB floor")
    parser.add_argument("--n-head", type=int, default=2)
    parser.add_argument("--multilingual", action="store_true")
    parser.add_argument("--lang", default="en", help="language a multilingual script model reports")
    parser.add_argument("--script", default=" Hello| world|,| this| is| a| test|.",
                        help="the transcript's tokens, separated by |")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.n_state % args.n_head:
        sys.exit("--n-head must divide --n-state")
    generate(args)


if __name__ == "__main__":
    main()
