#pragma once
// The timing loop of the drivers that time one piece of work at a time: RUNS runs, then the
// median and the worst in milliseconds on one line.
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline void report(const char *name, int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.3f ms  worst %8.3f ms\n", name, times[times.size() / 2], times.back());
}

} // namespace bench
