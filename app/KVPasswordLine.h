#pragma once
// A password as the program and its script client read it: the first line of a file or of
// standard input, its line break (LF or CR LF) not included. A password is a line: no more than
// the first 64 KB is read, so that a large file given by mistake is not read whole.
//
// The script client, which links no Qt, reads the line the same way with its own code
// (FolivoScript.cpp): the two change together.
// Threads: any.
#include <QByteArray>
#include <QIODevice>
#include <QString>

inline QString kvReadPasswordLine(QIODevice &device)
{
    QByteArray line = device.readLine(64 * 1024);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
