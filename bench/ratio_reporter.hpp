// Console reporter that also keeps the real time per iteration of every benchmark (the
// median over its repetitions), so that a benchmark program can print how its way compares
// with the plain-tool way. Colours only on a terminal, and never with --benchmark_color=false.
#ifndef VELM_BENCH_RATIO_REPORTER_HPP
#define VELM_BENCH_RATIO_REPORTER_HPP

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Reads the colour and tabular flags from argv; call it before benchmark::Initialize,
    // which takes them out.
    RatioReporter(int argc, char **argv) : ConsoleReporter(Options(argc, argv)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                samples_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool Has(const std::string &name) const
    {
        return samples_.count(name) != 0 || medians_.count(name) != 0;
    }

    // Median real time per iteration of the benchmark function, in its own unit.
    double Time(const std::string &name) const
    {
        if (medians_.count(name))
            return medians_.at(name);
        std::vector<double> v = samples_.at(name);
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    struct Pair {
        const char *label, *ours, *baseline;
    };
    // One line "label  ours  baseline  ratio" per pair of which both sides ran; times in
    // the benchmarks' unit.
    void PrintRatios(const char *unit, std::initializer_list<Pair> pairs) const
    {
        bool header = false;
        for (const Pair &p : pairs) {
            if (!Has(p.ours) || !Has(p.baseline))
                continue;
            if (!header)
                std::printf("\n%-16s %10s %2s %10s %2s %7s\n", "median", "ours", unit, "baseline",
                            unit, "ratio");
            header = true;
            std::printf("%-16s %13.3f %13.3f %7.2f\n", p.label, Time(p.ours), Time(p.baseline),
                        Time(p.ours) / Time(p.baseline));
        }
    }

private:
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, double> medians_;  // of --benchmark_report_aggregates_only runs

    static bool FlagIs(const char *arg, const char *flag, const char **value)
    {
        size_t n = std::strlen(flag);
        if (std::strncmp(arg, flag, n) != 0)
            return false;
        *value = arg[n] == '=' ? arg + n + 1 : arg[n] == '\0' ? "true" : nullptr;
        return *value != nullptr;
    }
    static bool IsFalse(const char *v)
    {
        return !std::strcmp(v, "false") || !std::strcmp(v, "no") || !std::strcmp(v, "0") ||
               !std::strcmp(v, "off");
    }

    static OutputOptions Options(int argc, char **argv)
    {
        bool color = isatty(STDOUT_FILENO) == 1, tabular = false;
        for (int i = 1; i < argc; ++i) {
            const char *v = nullptr;
            if (FlagIs(argv[i], "--benchmark_color", &v))
                color = !IsFalse(v) && (std::strcmp(v, "auto") != 0 || color);
            else if (FlagIs(argv[i], "--benchmark_counters_tabular", &v))
                tabular = !IsFalse(v);
        }
        int opts = OO_None;
        if (color)
            opts |= OO_Color;
        if (tabular)
            opts |= OO_Tabular;
        return static_cast<OutputOptions>(opts);
    }
};

#endif
