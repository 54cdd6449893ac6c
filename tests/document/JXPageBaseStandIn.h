#pragma once
// A stand-in for the page drawer of the background page drawing, for tests: each page takes
// `perPageMs` (asking to stop every 5 ms) and then comes out blue; the page at `stuckIndex`
// never ends on its own. Drawings started and stops asked for are counted, and the part of the
// page each drawing was asked for kept. While `held`, no drawing ends on its own (a test lets
// them go once it has seen what it waits for; 30 s at most, so a fault fails instead of hanging).
// Thread-safe.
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
    std::atomic<bool> held{false};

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
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(perPageMs.load());
        const auto longestHold = start + std::chrono::seconds(30);
        while (job.pageIndex == stuckIndex || std::chrono::steady_clock::now() < end
               || (held && std::chrono::steady_clock::now() < longestHold)) {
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
