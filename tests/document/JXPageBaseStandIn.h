#pragma once
// A stand-in for the page drawer of the background page drawing, for tests: each page takes
// `perPageMs` (asking to stop every 5 ms) and then comes out blue; the page at `stuckIndex`
// never ends on its own. Drawings started and stops asked for are counted. Thread-safe.
#include "JXPageBaseDrawing.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

struct JXPageBaseStandIn {
    std::atomic<int> perPageMs{0};
    int stuckIndex = -1;
    std::atomic<int> started{0};
    std::atomic<int> aborted{0};
    std::atomic<int> stuckAborted{0};

    QImage draw(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort)
    {
        ++started;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(perPageMs.load());
        while (job.pageIndex == stuckIndex || std::chrono::steady_clock::now() < end) {
            if (shouldAbort()) {
                ++aborted;
                if (job.pageIndex == stuckIndex)
                    ++stuckAborted;
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QImage image(job.pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        return image;
    }
};
