// Decoder and disassembler throughput over every opcode word, and the decoder on
// the words of a real program image (the kit's CPU-bound program).
#include "recomp/sh2_insn.h"
#include "tools/sh2kit/sh2kit.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each iteration decodes all 65536 opcode words, giving each its own address (0x06004000 plus
// twice the word), so decoding that depends on the address sees varied values.
void BM_DecodeAllWords(benchmark::State &state) {
    sh2_insn in;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t v = 0; v < 0x10000; v++) {
            sh2_decode(static_cast<uint16_t>(v), 0x06004000 + 2 * v, &in);
            // Summing op and target into sum, which DoNotOptimize then reads, keeps the decode
            // calls from being dropped as unused.
            sum += in.op + in.target;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DecodeAllWords);

void BM_RowOfAllWords(benchmark::State &state) {
    uint32_t sum = 0;
    for (auto _ : state) {
        // Only the opcode row lookup, without filling an sh2_insn, for comparison with the full
        // decode.
        for (uint32_t v = 0; v < 0x10000; v++) sum += sh2_op_of(static_cast<uint16_t>(v));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_RowOfAllWords);

void BM_DisassembleAllWords(benchmark::State &state) {
    sh2_insn in;
    char buf[96];
    for (auto _ : state) {
        for (uint32_t v = 0; v < 0x10000; v++) {
            sh2_decode(static_cast<uint16_t>(v), 0x06004000 + 2 * v, &in);
            // Writes into the 96-byte buffer; reading buf[0] keeps each disassembly observable.
            sh2_disasm(&in, buf, sizeof buf);
            benchmark::DoNotOptimize(buf[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DisassembleAllWords);

void BM_DecodeProgramImage(benchmark::State &state) {
    sh2kit_image img;
    char err[256];
    // If the "bench" image fails to load, the benchmark is marked skipped with the loader's
    // message.
    if (!sh2kit_load("bench", &img, err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    std::vector<uint16_t> words;
    // Byte pairs are joined big-endian; i + 1 < size drops a trailing odd byte, and an empty image
    // gives no words.
    for (size_t i = 0; i + 1 < img.bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>((img.bytes[i] << 8) | img.bytes[i + 1]));
    sh2_insn in;
    uint32_t sum = 0;
    for (auto _ : state) {
        // Addresses restart at the image base on each iteration and advance two per word.
        uint32_t a = img.base;
        for (uint16_t w : words) {
            sh2_decode(w, a, &in);
            sum += in.op;
            a += 2;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are words decoded, so the rate compares directly with the all-words benchmarks.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_DecodeProgramImage);

} // namespace

BENCHMARK_MAIN();
