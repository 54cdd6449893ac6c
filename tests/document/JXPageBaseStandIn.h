#pragma once
// A stand-in for the page drawer of the background page drawing, for tests: each page takes
// `perPageMs` (asking to stop every 5 ms) and then comes out blue; the page at `stuckIndex`
// never ends on its own. Drawings started and stops asked for are counted, and the part of the
// page each drawing was asked for kept. Thread-safe.
#include "JXPageBaseDrawing.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct JXPageBaseStandIn {
    std::atomic<int> perPageMs{0};
    int stuckIndex = -1;
    std::atomic<int> started{0};
    std::atomic<int> aborted{0};
    std::atomic<int> stuckAborted{0};

    std::vector<QRectF> regions()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_regions;
    }

    QImage draw(const JXPageBaseJob &job, const std::function<bool()> &shouldAbort)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_regions.push_back(job.region);
        }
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

private:
    std::mutex m_lock;
    std::vector<QRectF> m_regions;
};
