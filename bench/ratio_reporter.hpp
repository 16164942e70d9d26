// Console reporter that also keeps the real time per iteration of every benchmark (the
// median over its repetitions), so that a benchmark program can print how its way compares
// with the plain-tool way, and the real time per operation of every growth benchmark at each
// of its sizes, so that it can print how that cost grows with the work. Colours only on a
// terminal, and never with --benchmark_color=false.
//
// A growth benchmark takes its size as its argument and counts its operations with
// GrowthOps; its figure is the median real time of one operation at each size.
//
// A failed iteration calls SkipWithError with what failed and leaves the benchmark's loop at
// once (break or return): no PauseTiming, ResumeTiming or further iteration may follow it.
// The tables then name the failed side in its row ("failed"), Finish lists every failed
// benchmark with its error, and the program's exit status is 1, so that a run goes on with
// the other benchmarks and still says what failed.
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

/* Counts n operations in each iteration of a growth benchmark. */
inline void GrowthOps(benchmark::State &state, double n)
{
    state.counters["ops"] = benchmark::Counter(n * (double)state.iterations(),
                                               benchmark::Counter::kAvgIterations);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Reads the colour and tabular flags from argv; call it before benchmark::Initialize,
    // which takes them out.
    RatioReporter(int argc, char **argv) : ConsoleReporter(Options(argc, argv)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty())
                    name += "/" + run.run_name.args;
                failed_[name] = run.error_message;
                continue;
            }
            if (run.run_type == Run::RT_Iteration)
                samples_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
            KeepPerOp(run);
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
        return medians_.count(name) ? medians_.at(name) : Median(samples_.at(name));
    }

    struct Pair {
        const char *label, *ours, *baseline;
    };
    // One line "label  ours  baseline  ratio" per pair of which both sides ran or failed;
    // times in the benchmarks' unit, "failed" for a side that failed (and as the ratio).
    void PrintRatios(const char *unit, std::initializer_list<Pair> pairs) const
    {
        bool header = false;
        for (const Pair &p : pairs) {
            bool oursDone = Has(p.ours) || Failed(p.ours);
            bool baseDone = Has(p.baseline) || Failed(p.baseline);
            if (!oursDone || !baseDone)
                continue;
            if (!header)
                std::printf("\n%-16s %10s %2s %10s %2s %7s\n", "median", "ours", unit, "baseline",
                            unit, "ratio");
            header = true;
            bool ok = !Failed(p.ours) && !Failed(p.baseline);
            std::printf("%-16s %13s %13s %7s\n", p.label, TimeText(p.ours).c_str(),
                        TimeText(p.baseline).c_str(),
                        ok ? Fixed(Time(p.ours) / Time(p.baseline), 2).c_str() : "failed");
        }
    }

    bool Failed(const std::string &name) const { return failed_.count(name) != 0; }

    // Lists every benchmark that failed, with its error; 1 when one did, else 0: the
    // program's exit status.
    int Finish() const
    {
        if (failed_.empty())
            return 0;
        std::printf("\n");
        for (const auto &f : failed_)
            std::printf("failed: %s: %s\n", f.first.c_str(), f.second.c_str());
        std::fflush(stdout);
        return 1;
    }

    struct Growth {
        const char *label, *benchmark;
        long sizes[3];
        const char *sizeUnit;  // printed after each size ("" for a count)
        double bound;          // the largest allowed ratio of the last size's cost to the first's
        const char *boundKind; // what the bound follows: "log", "bytes", "entries" ...
    };
    // Under a header "growth ... ratio bound", one line per growth benchmark of which all
    // three sizes ran: each size with its cost per operation, the ratio of the largest
    // size's cost to the smallest's, the bound and whether the ratio stays within it.
    void PrintGrowth(std::initializer_list<Growth> rows) const
    {
        bool header = false;
        for (const Growth &g : rows) {
            double cost[3];
            bool all = true, failed = false;
            for (int i = 0; i < 3; ++i) {
                std::string key = std::string(g.benchmark) + "/" + std::to_string(g.sizes[i]);
                bool ran = perOp_.count(key) != 0;
                failed = failed || Failed(key);
                all = all && (ran || Failed(key));
                cost[i] = ran ? Median(perOp_.at(key)) : 0;
            }
            if (!all)
                continue;
            if (!header)
                std::printf("\n%-22s %10s %9s %10s %9s %10s %9s %7s %9s\n", "growth", "size",
                            "per op", "size", "per op", "size", "per op", "ratio", "bound");
            header = true;
            double ratio = failed ? 0 : cost[2] / cost[0];
            std::printf("%-22s", g.label);
            for (int i = 0; i < 3; ++i) {
                std::string key = std::string(g.benchmark) + "/" + std::to_string(g.sizes[i]);
                std::printf(" %10s %9s", SizeText(g.sizes[i], g.sizeUnit).c_str(),
                            Failed(key) ? "failed" : CostText(cost[i]).c_str());
            }
            std::printf(" %7s %9.0f %s %s\n", failed ? "failed" : Fixed(ratio, 2).c_str(), g.bound,
                        g.boundKind, failed ? "FAILED" : ratio <= g.bound ? "within" : "ABOVE");
        }
    }

private:
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, std::string> failed_;  // the error of each failed benchmark
    std::map<std::string, double> medians_;  // of --benchmark_report_aggregates_only runs
    // Seconds per operation of each run of a growth benchmark, by "name/size".
    std::map<std::string, std::vector<double>> perOp_;

    void KeepPerOp(const Run &run)
    {
        auto ops = run.counters.find("ops");
        if (ops == run.counters.end() || ops->second.value <= 0)
            return;
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
            return;
        std::string key = run.run_name.function_name + "/" + run.run_name.args;
        double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Aggregate)
            perOp_[key] = {};  // the median of aggregates-only runs replaces the samples
        perOp_[key].push_back(seconds / ops->second.value);
    }

    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::string TimeText(const std::string &name) const
    {
        return Failed(name) ? "failed" : Fixed(Time(name), 3);
    }

    static std::string Fixed(double v, int decimals)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.*f", decimals, v);
        return buf;
    }

    static std::string SizeText(long size, const char *unit)
    {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%ld%s", size, unit);
        return buf;
    }

    static std::string CostText(double seconds)
    {
        static const struct { double scale; const char *unit; } kUnits[] = {
            {1e-9, "ns"}, {1e-6, "us"}, {1e-3, "ms"}, {1, "s"}};
        size_t u = 0;
        while (u + 1 < sizeof(kUnits) / sizeof(kUnits[0]) && seconds >= 1000 * kUnits[u].scale)
            ++u;
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.3g%s", seconds / kUnits[u].scale, kUnits[u].unit);
        return buf;
    }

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
