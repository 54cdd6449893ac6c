/*
 * Packs CBOR maps into length-prefixed messages, takes them apart again and checks who is at the
 * other end of a socket. Received bytes collect in a Reader through append; next hands out one
 * message per call, so it is called until it answers nothing, and failed then tells a broken
 * stream from one that needs more bytes.
 */
#include "KVOCRLink.h"

#include <QCborValue>

#include <sys/socket.h>
#include <unistd.h>

namespace kvocrlink {

QByteArray frame(const QCborMap &message)
{
    const QByteArray body = message.toCborValue().toCbor();
    if (body.size() > kMaxMessageBytes)
        return {};
    QByteArray out;
    out.reserve(body.size() + 4);
    const quint32 n = quint32(body.size());
    out.append(char((n >> 24) & 0xff)).append(char((n >> 16) & 0xff)).append(char((n >> 8) & 0xff)).append(char(n & 0xff));
    out.append(body);
    return out;
}

void Reader::append(const QByteArray &bytes)
{
    if (!m_failed)
        m_buffer.append(bytes);
}

std::optional<QCborMap> Reader::next()
{
    if (m_failed || m_buffer.size() < 4)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(m_buffer.constData());
    const quint32 n = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Checked before waiting for the body, so a bad prefix cannot make the buffer grow towards 4
    // GiB.
    if (n > quint32(kMaxMessageBytes)) {
        m_failed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() - 4 < qsizetype(n))
        return std::nullopt;
    const QCborValue value = QCborValue::fromCbor(m_buffer.mid(4, n));
    m_buffer.remove(0, 4 + qsizetype(n));
    if (!value.isMap()) {
        m_failed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    return value.toMap();
}

bool peerIsTrusted(int fd, qint64 pid)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    if (cred.uid != getuid())
        return false;
    // A pid of 0 or less leaves the user check as the only test.
    return pid <= 0 || qint64(cred.pid) == pid;
}

} // namespace kvocrlink
