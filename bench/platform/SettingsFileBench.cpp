// Reading and writing a settings or parameter file grows with its size, not with its square: compare
// the time per key at 10,000 keys (the baseline) with 40,000 and 160,000 keys (about the 4 MiB size
// cap) in the same run. The "per_key" times stay within a small factor (the cache, not the algorithm):
// a lookup that walks the keys would grow them 16-fold.
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{

std::string SettingsText(int keys)
{
    std::string text = "[Parameters]\r\n";
    for (int i = 0; i < keys; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i * 0.25) + "\r\n";
    return text;
}

void ParseAndReadBack(benchmark::State &state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string text = SettingsText(keys);
    for (auto _ : state) {
        platform::IniFile ini;
        ini.Parse(text);
        double sum = 0;
        for (int i = 0; i < keys; i += 7)
            sum += ini.ReadFloat("parameters", "key" + std::to_string(i), 0.0);
        ini.WriteFloat("Parameters", "Key0", sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_key"] =
        benchmark::Counter(keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ParseAndReadBack)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace
