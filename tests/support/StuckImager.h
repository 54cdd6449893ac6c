#pragma once
// Stand-ins for a renderer stuck on a page, installed as the engine's imager pool: one that
// draws until asked to stop (as a page the renderer never finishes), and one that cannot be
// asked and ends a second past the column analysis's budget. Each counts its drawings, the
// questions it asked, the drawings a question stopped and its returns; every take from the pool
// hands out the same imager.
#include "KVPDFImager.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class StuckImager : public KVPDFImager, public KVPDFImager::Pool {
public:
    explicit StuckImager(bool stopsWhenAsked) : m_stopsWhenAsked(stopsWhenAsked) { }

    std::shared_ptr<KVPDFImager> pooledPDFImagerForData(const QByteArray &) override
    {
        return std::shared_ptr<KVPDFImager>(this, [](KVPDFImager *) {});
    }
    void drawPage(int, double, QPainter &) override
    {
        ++draws;
        std::this_thread::sleep_for(KVPDFPage::kColumnAnalysisBudget + std::chrono::seconds(1));
    }
    bool drawPageUnlessAborted(int pageNumber, double rotatedBy, QPainter &painter,
                               const std::function<bool()> &shouldAbort) override
    {
        if (!m_stopsWhenAsked)
            return KVPDFImager::drawPageUnlessAborted(pageNumber, rotatedBy, painter, shouldAbort);
        ++draws;
        // A minute stands for never: a drawing that ends this way was not stopped.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            ++asked;
            if (shouldAbort()) {
                ++stopped;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void returnToPool() override { ++returns; }

    std::atomic<int> draws{0}, asked{0}, stopped{0}, returns{0};

private:
    bool m_stopsWhenAsked;
};

// Default services with `pool` as the imager pool.
inline KVPDFServices servicesWithPool(std::shared_ptr<KVPDFImager::Pool> pool)
{
    KVPDFServices services;
    services.imagerPool = std::move(pool);
    return services;
}
