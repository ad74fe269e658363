#pragma once

// Timing the application's work against a baseline that shares none of its code, in pairs
// alternated in one run (the order swapped every other pair, so that neither side always
// runs on a warmer machine), and the ratio of each pair summarised as min/median/max.
// A benchmark collects its measures in one PairedRuns and prints them last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class PairedRuns
{
public:
    struct Summary {
        double min = 0;
        double median = 0;
        double max = 0;
    };

    static Summary summarize(std::vector<double> values)
    {
        if (values.empty())
            return {};
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return {values.front(), median, values.back()};
    }

    // The number of pairs given as the program's argument at `position`, else `fallback`.
    static int pairs(int argc, char **argv, int fallback, int position = 1)
    {
        const int given = argc > position ? std::atoi(argv[position]) : 0;
        return given > 0 ? given : fallback;
    }

    // Seconds taken by `repeat` calls of `work`.
    template<typename Work>
    static double seconds(Work &&work, int repeat = 1)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i)
            work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // `pairs` pairs of one measure each of the application and of the baseline (each a time,
    // or any other quantity such as a size), alternated; the ratio is application / baseline.
    // A measure below zero is a failure: the pair is dropped and counted.
    void measure(const std::string &name, const std::string &baselineName, const std::string &unit, int pairs,
                 const std::function<double()> &application, const std::function<double()> &baseline, double goal = 0)
    {
        Measure m{name, baselineName, unit, goal, {}, {}, {}, 0};
        for (int i = 0; i < pairs; ++i) {
            double a = 0;
            double b = 0;
            if (i % 2 == 0) {
                a = application();
                b = baseline();
            } else {
                b = baseline();
                a = application();
            }
            if (a < 0 || b <= 0) {
                ++m.failures;
                continue;
            }
            m.application.push_back(a);
            m.baseline.push_back(b);
            m.ratios.push_back(a / b);
        }
        const Summary app = summarize(m.application);
        const Summary base = summarize(m.baseline);
        std::printf("%s: %.4g %s (baseline %s: %.4g %s), medians of %zu pairs%s\n", name.c_str(), app.median,
                    unit.c_str(), baselineName.c_str(), base.median, unit.c_str(), m.ratios.size(),
                    m.failures ? " (some pairs failed)" : "");
        std::fflush(stdout);
        m_measures.push_back(std::move(m));
    }

    // The ratios, one line per measure: the benchmark's last output.
    void printRatios() const
    {
        std::printf("\nratio = application / baseline, per pair (min / median / max):\n");
        for (const Measure &m : m_measures) {
            const Summary r = summarize(m.ratios);
            std::printf("ratio %s vs %s: min %.2f  median %.2f  max %.2f  (%zu pairs", m.name.c_str(),
                        m.baselineName.c_str(), r.min, r.median, r.max, m.ratios.size());
            if (m.failures)
                std::printf(", %d failed", m.failures);
            if (m.goal > 0 && !m.ratios.empty())
                std::printf("; goal %.2g: %s", m.goal, r.median <= m.goal ? "met" : "missed");
            std::printf(")\n");
        }
        std::fflush(stdout);
    }

    // False when a measure has no pair at all.
    bool complete() const
    {
        return std::all_of(m_measures.begin(), m_measures.end(), [](const Measure &m) { return !m.ratios.empty(); });
    }

private:
    struct Measure {
        std::string name;
        std::string baselineName;
        std::string unit;
        double goal;
        std::vector<double> application;
        std::vector<double> baseline;
        std::vector<double> ratios;
        int failures;
    };
    std::vector<Measure> m_measures;
};
