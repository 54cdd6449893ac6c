#pragma once
// A call handed to another thread's event loop (QMetaObject::invokeMethod, queued or blocking),
// in a form ThreadSanitizer can follow. Qt orders what the poster wrote before the post ahead of
// what the call reads on the receiving thread, and, for a blocking call, what the call wrote ahead
// of what the poster reads once it returns: through locks and wake-ups inside Qt, which is not
// built with the sanitizer. The sanitizer sees none of that order and takes the call's own
// captures, and whatever they point to, for data raced between the two threads.
//
// kvInvokeOn tells the sanitizer of that order, one point of synchronisation per receiving thread,
// as Qt keeps one queue of posted events per thread. In every other build it is invokeMethod.
//
// Threads: any. `receiver` lives on the thread that is to run `call`.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_THREAD_SANITIZER 1
#endif
#endif

#ifdef KV_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace kvhandoff {

// Releases towards the receiving thread each time the call is copied or moved (the last of those
// is its move into Qt's event), acquires on that thread before it runs, and releases back to the
// posting thread after it ran.
template <typename Call>
class HandedOver {
public:
    HandedOver(Call call, QThread *receiver) : m_call(std::move(call)), m_poster(QThread::currentThread()), m_receiver(receiver)
    {
        __tsan_release(m_receiver);
    }
    HandedOver(const HandedOver &other) : m_call(other.m_call), m_poster(other.m_poster), m_receiver(other.m_receiver)
    {
        __tsan_release(m_receiver);
    }
    HandedOver(HandedOver &&other) noexcept
        : m_call(std::move(other.m_call)), m_poster(other.m_poster), m_receiver(other.m_receiver)
    {
        __tsan_release(m_receiver);
    }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;

    void operator()() const
    {
        __tsan_acquire(QThread::currentThread());
        m_call();
        __tsan_release(m_poster);
    }

private:
    mutable Call m_call;
    QThread *m_poster;
    QThread *m_receiver;
};

} // namespace kvhandoff
#endif

// QMetaObject::invokeMethod(receiver, call, type), with the order above made known.
template <typename Call>
bool kvInvokeOn(QObject *receiver, Call call, Qt::ConnectionType type)
{
#ifdef KV_THREAD_SANITIZER
    const bool invoked = QMetaObject::invokeMethod(receiver, kvhandoff::HandedOver<Call>(std::move(call), receiver->thread()), type);
    if (type == Qt::BlockingQueuedConnection)
        __tsan_acquire(QThread::currentThread());
    return invoked;
#else
    return QMetaObject::invokeMethod(receiver, std::move(call), type);
#endif
}
