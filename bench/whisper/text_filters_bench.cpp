// Cost of the transcript filters and the vocabulary prompt on inputs of the
// sizes a dictation produces, and of one lending round trip of the engine
// slot (take the cached engine, give it back).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "whisper/engine_slot.h"
#include "whisper/text_filters.h"

namespace {

using namespace tindlewick::whisper;

const std::string kTranscript =
    "  ... So the quarterly numbers came in higher than expected, and I think we should schedule a "
    "follow-up with the team in Zürich next Tuesday to go over the Kubernetes migration plan.  ";

void BM_CleanTranscription(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text_filters::clean_transcription(kTranscript));
}
BENCHMARK(BM_CleanTranscription);

void BM_IsHallucinationOrdinaryText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text_filters::is_hallucination(kTranscript, false));
}
BENCHMARK(BM_IsHallucinationOrdinaryText);

void BM_IsHallucinationStockPhrase(benchmark::State& state) {
  const std::string text = "İzlediğiniz için teşekkür ederim.";
  for (auto _ : state) benchmark::DoNotOptimize(text_filters::is_hallucination(text, true));
}
BENCHMARK(BM_IsHallucinationStockPhrase);

// The largest vocabulary the settings allow: 100 terms of up to 100 bytes.
void BM_BuildVocabPromptFullVocabulary(benchmark::State& state) {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 100; ++i)
    vocabulary.push_back("  Term" + std::to_string(i) + std::string(90, 'x') + " ");
  for (auto _ : state) benchmark::DoNotOptimize(text_filters::build_vocab_prompt(vocabulary, "en"));
}
BENCHMARK(BM_BuildVocabPromptFullVocabulary);

void BM_BuildVocabPromptTypical(benchmark::State& state) {
  const std::vector<std::string> vocabulary{"Kubernetes", "Zürich", "Tindlewick", "PostgreSQL", "OAuth"};
  for (auto _ : state) benchmark::DoNotOptimize(text_filters::build_vocab_prompt(vocabulary, "en"));
}
BENCHMARK(BM_BuildVocabPromptTypical);

struct Engine {
  int id;
};

void BM_EngineSlotTakeAndGiveBack(benchmark::State& state) {
  EngineSlotFields<Engine> fields;
  auto slot = fields.view();
  slot.store_if_current(Engine{1}, 0);
  for (auto _ : state) {
    auto loan = slot.take();
    benchmark::DoNotOptimize(loan.engine().id);
    benchmark::DoNotOptimize(slot.give_back(std::move(loan)));
  }
}
BENCHMARK(BM_EngineSlotTakeAndGiveBack);

}  // namespace

BENCHMARK_MAIN();
